"""The tray menu, the activation shortcut, the kept window state and the stored data of the real
program under Xvfb and openbox, with a StatusNotifierWatcher on the test's session bus."""

import json
import os
import re
import signal
import subprocess
import unittest

from harness import Display, Environment, FixtureServer, Program, binary, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 38201
TITLE = "Tolvex"
IDENTIFIER = "com.welk.9fa948"
SCREEN = (1280, 1024)
SHORTCUT_REFUSED = "Error registering global evoke shortcuts!"
HANDED_OVER = "the program runs already on the data folder"


def gdbus(*args):
    done = subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"gdbus {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def registered_items():
    """The items the watcher has seen, as (bus name, object path)."""
    out = gdbus("-d", "org.kde.StatusNotifierWatcher", "-o", "/StatusNotifierWatcher", "-m",
                "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                "RegisteredStatusNotifierItems")
    return [tuple(item.split("/", 1)) for item in re.findall(r"'([^']+)'", out)]


def item_of(program):
    """The (bus name, object path) of the tray item that `program` registered, or None."""
    for bus, path in registered_items():
        try:
            pid = re.search(r"uint32 (\d+)", gdbus("-d", "org.freedesktop.DBus", "-o",
                                                   "/org/freedesktop/DBus", "-m",
                                                   "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                                   bus))
        except RuntimeError:
            continue  # an item of a program that has ended
        if pid and int(pid.group(1)) == program.process.pid:
            return bus, "/" + path
    return None


class TrayMenu:
    """The exported menu of one program's tray item, read and clicked over com.canonical.dbusmenu."""

    def __init__(self, program):
        self.bus, item = wait_until(lambda: item_of(program), 60, what="the tray item")
        self.menu = item + "/Menu"

    def items(self):
        """(dbusmenu id, label) of each item under the root, in order."""
        layout = gdbus("-d", self.bus, "-o", self.menu, "-m", "com.canonical.dbusmenu.GetLayout",
                       "--", "0", "-1", '["label"]')
        # Children are variants, "<(id, {...}, [...])>"; the root item itself is not.
        return [(int(i), label)
                for i, label in re.findall(r"<\((\d+), \{'label': <'([^']*)'>\}", layout)]

    def click(self, label):
        ids = [i for i, shown in self.items() if shown == label]
        gdbus("-d", self.bus, "-o", self.menu, "-m", "com.canonical.dbusmenu.Event", "--",
              str(ids[0]), "clicked", "<0>", "0")


class TraySuite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display(window_manager=True).start()
        cls.addClassCleanup(cls.display.stop)
        cls.watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")],
                                       stdout=subprocess.PIPE, text=True)
        cls.addClassCleanup(cls.watcher.wait, 10)
        cls.addClassCleanup(cls.watcher.terminate)
        if cls.watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("the StatusNotifierWatcher did not start")
        cls.server = FixtureServer(PORT, os.path.join(HERE, "fixtures")).start()
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.server.clear()
        self.env = Environment(self.display)
        self.addCleanup(self.env.cleanup)

    # Helpers

    def start(self, variant="tolvex_e2e_tray"):
        program = Program(binary(variant), self.env).start()
        self.addCleanup(program.stop)
        return program, program.wait_for_window(TITLE)

    def state_file(self):
        return os.path.join(self.env.data_home, IDENTIFIER, ".window-state")

    def saved_state(self):
        with open(self.state_file(), encoding="utf-8") as f:
            return json.load(f)["welk"]

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w", encoding="utf-8") as f:
            f.write(text)

    def net_state(self, program, window):
        return program.property(window, "_NET_WM_STATE") or ""

    def mapped(self, program, window):
        return program.map_state(window) == "IsViewable"

    def hidden(self, program, window):
        return program.map_state(window) != "IsViewable"  # unmapped, or gone

    def seen(self, program, window):
        """What a wait on the window reports on a time-out: its map state, state and the focus."""
        def seen():
            state = program.map_state(window)
            if state == "gone":
                return "the window is gone"
            return (f"{state}, {self.net_state(program, window) or 'no state'}, "
                    f"focus on {self.active(program):#x}")
        return seen

    def active(self, program):
        out = program.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        found = re.search(r"0x[0-9a-f]+", out)
        return int(found.group(0), 16) if found else 0

    def press_shortcut(self):
        self.display.run("xdotool", "key", "ctrl+shift+k")

    def place(self, program, window, x, y, width, height):
        program.x("wmctrl", "-i", "-r", window, "-e", f"0,{x},{y},{width},{height}")
        return wait_until(lambda: self._placed(program, window, width, height), 60,
                          what=f"the window at {width}x{height}")

    def _placed(self, program, window, width, height):
        geometry = program.geometry(window)
        return geometry if (geometry["width"], geometry["height"]) == (width, height) else None

    def later_start(self, timeout=15):
        """Starts the program again on the same data folder; returns it and its exit status."""
        later = Program(binary("tolvex_e2e_tray"), self.env).start()
        self.addCleanup(later.stop)
        return later, later.wait(timeout)

    def shown(self, program, window):
        return self.mapped(program, window) and \
            "_NET_WM_STATE_HIDDEN" not in self.net_state(program, window)

    def quit(self, program, menu):
        try:
            menu.click("Quit")
        except RuntimeError as error:
            # The program may end before dbusmenu answers the click.
            if "NoReply" not in str(error):
                raise
        self.assertEqual(program.wait(60), 0, program.stderr())

    # Tests

    def test_menu_items_and_the_shortcut_toggle(self):
        program, window = self.start()
        menu = TrayMenu(program)
        self.assertEqual([label for _, label in menu.items()], ["Show", "Hide", "Quit"])
        ours = int(window)
        seen = self.seen(program, window)

        self.press_shortcut()
        wait_until(lambda: self.hidden(program, window), seen=seen, what="the shortcut to hide it")
        menu.click("Show")
        wait_until(lambda: self.mapped(program, window), seen=seen, what="Show to map it again")

        self.press_shortcut()
        wait_until(lambda: self.hidden(program, window), seen=seen, what="the shortcut to hide it")
        self.press_shortcut()
        wait_until(lambda: self.mapped(program, window) and self.active(program) == ours,
                   seen=seen, what="the shortcut to show and focus it")

        menu.click("Hide")
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(program, window),
                   seen=seen, what="Hide to minimize it")
        self.press_shortcut()
        wait_until(lambda: self.hidden(program, window),
                   seen=seen, what="the shortcut to hide the minimized window")
        self.press_shortcut()
        wait_until(lambda: self.mapped(program, window) and self.active(program) == ours,
                   seen=seen, what="the shortcut to show and focus it again")
        self.assertNotIn("_NET_WM_STATE_HIDDEN", self.net_state(program, window))

        # Show brings a minimized window back onto the screen, without asking for the focus.
        menu.click("Hide")
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(program, window),
                   what="Hide to minimize it")
        self.assertNotEqual(self.active(program), ours)
        menu.click("Show")
        wait_until(lambda: self.shown(program, window), what="Show to bring it back")
        self.assertNotEqual(self.active(program), ours)

        self.quit(program, menu)
        self.assertTrue(os.path.isfile(self.state_file()))

    def test_quit_keeps_the_window_state_and_the_stored_data(self):
        program, window = self.start()
        menu = TrayMenu(program)
        written = self.server.wait_for_report(lambda r: r["written"])["written"]
        placed = self.place(program, window, 90, 110, 700, 500)
        # The page wrote its cookie and local storage just before this Quit.
        self.quit(program, menu)

        self.server.clear()
        program, window = self.start()
        self.assertEqual(program.geometry(window), placed)
        loaded = self.server.wait_for_report(lambda r: r["loaded"])
        self.assertEqual((loaded["cookie"], loaded["stored"]), (written, written))
        self.server.wait_for_report(lambda r: r["written"])
        program.x("wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz")
        wait_until(lambda: "MAXIMIZED_HORZ" in self.net_state(program, window),
                   what="the window to be maximized")
        self.quit(program, TrayMenu(program))
        saved = self.saved_state()
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), (700, 500),
                         "a maximized window keeps its earlier size")

        program, window = self.start()
        wait_until(lambda: re.search("MAXIMIZED_HORZ.*MAXIMIZED_VERT|MAXIMIZED_VERT.*MAXIMIZED_HORZ",
                                     self.net_state(program, window)),
                   what="the window to start maximized")
        self.quit(program, TrayMenu(program))
        self.assertEqual((self.saved_state()["width"], self.saved_state()["height"]), (700, 500))

    def test_a_place_past_the_screen_edges_comes_back_after_hide_show_and_a_restart(self):
        program, window = self.start()
        menu = TrayMenu(program)
        # 1200x780 at +501+420 reaches past the right and the bottom edge of 1280x1024.
        placed = self.place(program, window, 501, 420, 1200, 780)
        self.assertEqual((placed["x"], placed["y"]), (502, 440), "the client inside its frame")

        def by_shortcut():
            self.press_shortcut()
            wait_until(lambda: not self.mapped(program, window), what="the shortcut to hide it")

        def by_hide():
            menu.click("Hide")
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(program, window),
                       what="Hide to minimize it")

        for away, back in [(by_shortcut, self.press_shortcut),
                           (by_shortcut, lambda: menu.click("Show")),
                           (by_hide, lambda: menu.click("Show"))]:
            with self.subTest(away=away.__name__, back=back.__name__):
                away()
                back()
                # Openbox animates the way back from the minimized state: the place settles.
                wait_until(lambda: self.shown(program, window) and
                           program.geometry(window) == placed,
                           what=f"the window back at {placed}")

        self.quit(program, menu)
        self.assertEqual((self.saved_state()["x"], self.saved_state()["y"]), (501, 420))
        program, window = self.start()
        self.assertEqual(program.geometry(window), placed)

    def test_a_later_start_hands_over_to_the_running_program_and_nothing_is_lost(self):
        # The first writes again each time the later starts bring its page back into view.
        with open(os.path.join(HERE, "fixtures", "store.html"), "rb") as f:
            page = f.read() + b"""<script>
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) return;
    const again = "again-" + Date.now() + "-" + Math.random().toString(36).slice(2);
    localStorage.setItem("kept", again);
    document.cookie = "kept=" + again + "; max-age=86400; path=/";
    report({written: again});
  });
</script>"""
        self.server.route("/store.html", lambda request: (
            200, {"Content-Type": "text/html; charset=utf-8"}, page))
        self.addCleanup(self.server.routes.pop, "/store.html")
        first, window = self.start()
        menu = TrayMenu(first)
        self.server.wait_for_report(lambda r: r["written"])
        for put_away in ("the shortcut", "Hide"):
            with self.subTest(put_away=put_away):
                if put_away == "Hide":
                    menu.click("Hide")
                    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.net_state(first, window),
                               what="Hide to minimize it")
                else:
                    self.press_shortcut()
                    wait_until(lambda: not self.mapped(first, window),
                               what="the shortcut to hide it")
                self.server.clear()
                later, status = self.later_start()
                self.assertEqual(status, 0, later.stderr())
                self.assertIn(f"{HANDED_OVER} {self.env.data_dir()}; its window is shown",
                              later.stderr())
                wait_until(lambda: self.shown(first, window),
                           what="the later start to bring the window up")
                rewritten = self.server.wait_for_report(lambda r: r["written"])["written"]
                self.assertTrue(first.running())
        self.quit(first, menu)

        self.server.clear()
        self.start()
        loaded = self.server.wait_for_report(lambda r: r["loaded"])
        self.assertEqual((loaded["cookie"], loaded["stored"]), (rewritten, rewritten))

    def test_a_later_start_that_cannot_reach_the_running_program_ends_with_101(self):
        first, window = self.start()
        self.server.wait_for_report(lambda r: r["written"])
        os.kill(first.process.pid, signal.SIGSTOP)  # holds the folder, answers nothing
        try:
            later, status = self.later_start(timeout=60)
        finally:
            os.kill(first.process.pid, signal.SIGCONT)
        self.assertEqual(status, 101, later.stderr())
        self.assertIn(f"The program runs already on the data folder {self.env.data_dir()} and "
                      "cannot be reached: it did not answer within 10.0 s", later.stderr())

        # Running again, it answers the next later start.
        later, status = self.later_start()
        self.assertEqual(status, 0, later.stderr())
        self.assertTrue(first.running())
        self.assertTrue(self.shown(first, window))

    def test_saved_state_that_cannot_be_used_and_the_close_button(self):
        off_screen = {"welk": {"width": 500, "height": 400, "x": 5000, "y": 5000,
                               "maximized": False, "visible": True, "decorated": True,
                               "fullscreen": False}}
        cases = [("a place on no monitor", json.dumps(off_screen), (500, 400)),
                 ("a corrupt file", '{"welk": {"width": 500,', (640, 480)),
                 ("an empty file", "", (640, 480))]
        for name, text, size in cases:
            with self.subTest(name):
                self.env = Environment(self.display)
                self.addCleanup(self.env.cleanup)
                self.write_state(text)
                program, window = self.start()
                geometry = program.geometry(window)
                self.assertEqual((geometry["width"], geometry["height"]), size)
                self.assertLess(geometry["x"], SCREEN[0])
                self.assertLess(geometry["y"], SCREEN[1])

                # The close button ends the program also with a tray, and the state is saved.
                placed = self.place(program, window, 200, 150, 520, 380)
                program.close_window(window)
                self.assertEqual(program.wait(60), 0, program.stderr())
                saved = self.saved_state()
                self.assertEqual((saved["width"], saved["height"]), (520, 380))
                self.assertLessEqual((saved["x"], saved["y"]), (placed["x"], placed["y"]))

    def test_without_a_tray_no_item_is_exported(self):
        program, window = self.start("tolvex_e2e_no_tray")
        # The page's report comes long after a tray item would have registered.
        self.server.wait_for_report(lambda r: r["written"])
        self.assertIsNone(item_of(program))
        program.close_window(window)
        self.assertEqual(program.wait(60), 0, program.stderr())

    def test_a_refused_shortcut_ends_the_program(self):
        holder, _ = self.start()  # grabs Ctrl+Shift+K
        for name, variant in [("a blank", "tolvex_e2e_blank_shortcut"),
                              ("a combination held by another program", "tolvex_e2e_tray")]:
            with self.subTest(name):
                refused = Program(binary(variant), Environment(self.display)).start()
                self.addCleanup(refused.env.cleanup)
                self.addCleanup(refused.stop)
                self.assertEqual(refused.wait(60), 101)
                self.assertIn(SHORTCUT_REFUSED, refused.stderr())
        self.assertTrue(holder.running())


if __name__ == "__main__":
    unittest.main()

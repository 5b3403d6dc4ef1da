"""Faults around the real program under Xvfb and openbox: a web process that dies, signals, a kill,
a lost display, a data folder that cannot hold the site's data, and a shortage of descriptors. The
window state and the stored data survive each of them; the tray's temporary folder never stays."""

import json
import os
import re
import resource
import signal
import subprocess
import unittest

from harness import (Display, Environment, FixtureServer, MapWatcher, Program, TimeoutExpired,
                     binary, wait_until)
from tray.test_tray import TrayMenu

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.dirname(HERE)
SITE = 38701
DOWNLOADS = 38702
TITLE = "Tolvex"
IDENTIFIER = "com.welk.9fa948"

display = None
watcher = None
site = None
downloads_site = None


def setUpModule():
    global display, watcher, site, downloads_site
    display = Display(window_manager=True).start()
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(E2E, "tray", "sni_watcher.py")],
                               stdout=subprocess.PIPE, text=True)
    if watcher.stdout.readline().strip() != "ready":
        raise RuntimeError("the StatusNotifierWatcher did not start")
    site = FixtureServer(SITE, os.path.join(HERE, "fixtures")).start()
    downloads_site = FixtureServer(DOWNLOADS, os.path.join(E2E, "downloads", "fixtures")).start()


def tearDownModule():
    downloads_site.stop()
    site.stop()
    watcher.terminate()
    watcher.wait(10)
    display.stop()


class FaultCase(unittest.TestCase):
    def setUp(self):
        site.clear()
        self.env = self.new_env()

    def new_env(self, display_=None):
        env = Environment(display_ or display)
        self.addCleanup(env.cleanup)
        return env

    def start(self, variant="tolvex_e2e_faults_site", env=None):
        program = Program(binary(variant), env or self.env).start()
        self.addCleanup(program.stop)
        return program, program.wait_for_window(TITLE)

    def state_file(self, env=None):
        return os.path.join((env or self.env).data_home, IDENTIFIER, ".window-state")

    def saved_state(self, env=None):
        try:
            with open(self.state_file(env), encoding="utf-8") as f:
                return json.load(f)["welk"]
        except (OSError, ValueError, KeyError):
            return None

    def place(self, program, window, x, y, width, height):
        program.x("wmctrl", "-i", "-r", window, "-e", f"0,{x},{y},{width},{height}")

        def placed():
            geometry = program.geometry(window)
            return geometry if (geometry["width"], geometry["height"]) == (width, height) and \
                geometry["x"] >= x and geometry["y"] >= y else None
        return wait_until(placed, 60, what=f"the window at {x},{y} {width}x{height}")

    def net_state(self, program, window):
        return program.property(window, "_NET_WM_STATE") or ""

    def mapped(self, program, window):
        return program.map_state(window) == "IsViewable"

    def quit(self, program):
        try:
            TrayMenu(program).click("Quit")
        except RuntimeError as error:
            if "NoReply" not in str(error):
                raise
        self.assertEqual(program.wait(60), 0, program.stderr())

    def without_runtime_dir(self, env):
        """Makes the tray fall back to a temporary folder, in a TMPDIR of the test's own."""
        del env.vars["XDG_RUNTIME_DIR"]
        tmp = os.path.join(env.root, "tmp")
        os.makedirs(tmp)
        env.vars["TMPDIR"] = tmp
        return tmp

    # A dead web process

    def test_a_web_process_that_ends_is_replaced_then_an_error_page_offers_reload(self):
        program, window = self.start()

        def loads():
            return len([r for r in site.reports if r.get("loaded")])

        def kill_the_page():
            pids = wait_until(lambda: program.group_processes("WebKitWebProces"), 60,
                              what="the web process")
            for pid in pids:
                os.kill(pid, signal.SIGKILL)

        wait_until(lambda: loads() >= 1, 60, what="the first load")
        kill_the_page()
        wait_until(lambda: loads() >= 2, 60, what="the page to be loaded again by itself")
        self.assertIn("loading it again", program.stderr())

        # Again within a short time: an error page, which Ctrl+R and its button both leave.
        for leave, keys in [("Ctrl+R", ["ctrl+r"]), ("the Reload button", ["Tab", "Return"])]:
            with self.subTest(leave):
                before = loads()
                shown = program.stderr().count("showing an error page")
                kill_the_page()
                wait_until(lambda: program.stderr().count("showing an error page") > shown, 60,
                           what="the error page")
                self.assertEqual(loads(), before, "the page is not loaded again by itself")
                program.screenshot(f"faults-error-page-{len(keys)}")

                # The keys may come before the error page is there; they are given again until
                # the page is back.
                def reloaded():
                    program.key(window, *keys)
                    try:
                        return wait_until(lambda: loads() > before, 2, what="a load")
                    except TimeoutExpired:
                        return False
                wait_until(reloaded, 40, interval=1.0, what=f"{leave} to load the page again")
                self.assertTrue(program.running())
        program.close_window(window)
        self.assertEqual(program.wait(60), 0, program.stderr())

    # Ends of the program

    def test_signals_end_the_program_the_ordinary_way(self):
        for number, (sig, x) in enumerate([(signal.SIGTERM, 300), (signal.SIGINT, 340),
                                           (signal.SIGHUP, 380)]):
            with self.subTest(sig.name):
                site.clear()
                env = self.new_env()
                tmp = self.without_runtime_dir(env)
                program, window = self.start(env=env)
                TrayMenu(program)
                self.assertTrue(os.listdir(tmp), "the tray icon's folder is in TMPDIR")
                written = site.wait_for_report(lambda r: r["written"])["written"]
                # Stopped, the program handles the window manager's resize only after the signal
                # has come: what it keeps must still be the size on the screen.
                os.kill(program.process.pid, signal.SIGSTOP)
                placed = self.place(program, window, x, 200, 610, 430)
                os.kill(program.process.pid, sig)
                os.kill(program.process.pid, signal.SIGCONT)
                self.assertEqual(program.wait(60), 0, program.stderr())
                self.assertIn(f"{sig.name} received", program.stderr())
                self.assertEqual(os.listdir(tmp), [], "the tray icon's folder is removed")

                site.clear()
                program, window = self.start(env=env)
                # Ended here also when a check fails, so that its shortcut is free for the next.
                try:
                    self.assertEqual(program.geometry(window), placed)
                    loaded = site.wait_for_report(lambda r: r["loaded"])
                    self.assertEqual((loaded["cookie"], loaded["stored"]), (written, written))
                finally:
                    program.stop()

    def test_a_kill_keeps_the_geometry_written_after_the_last_change(self):
        program, window = self.start()
        placed = self.place(program, window, 260, 180, 590, 410)
        wait_until(lambda: (self.saved_state() or {}).get("width") == 590, 60,
                   what="the state to be written after the move")
        program.process.kill()
        program.wait(10)
        program.stop()

        program, window = self.start()
        self.assertEqual(program.geometry(window), placed)

    def test_quit_and_the_close_button_leave_no_tray_folder(self):
        for way in ("Quit", "the close button"):
            with self.subTest(way):
                env = self.new_env()
                tmp = self.without_runtime_dir(env)
                program, window = self.start(env=env)
                TrayMenu(program)
                if way == "Quit":
                    self.quit(program)
                else:
                    program.close_window(window)
                    self.assertEqual(program.wait(60), 0, program.stderr())
                self.assertEqual(os.listdir(tmp), [])
                self.assertIsNotNone(self.saved_state(env))

    def test_a_lost_display_writes_the_state_and_removes_the_tray_folder(self):
        own = Display(window_manager=True).start()
        self.addCleanup(own.stop)
        env = self.new_env(own)
        tmp = self.without_runtime_dir(env)
        program, window = self.start(env=env)
        TrayMenu(program)
        self.place(program, window, 150, 120, 620, 440)
        wait_until(lambda: (self.saved_state(env) or {}).get("width") == 620, 60,
                   what="the state to be written after the move")
        before = os.stat(self.state_file(env)).st_ino

        own.stop()
        self.assertEqual(program.wait(60), 1, program.stderr())
        self.assertIn("connection to the display is lost", program.stderr())
        self.assertNotEqual(os.stat(self.state_file(env)).st_ino, before, "written once more")
        self.assertEqual((self.saved_state(env)["width"], self.saved_state(env)["height"]),
                         (620, 440))
        self.assertEqual(os.listdir(tmp), [])

        # The data folder's lock went with the process: the next start on it runs.
        env.vars["DISPLAY"] = display.name
        program, window = self.start(env=env)
        self.assertEqual(program.geometry(window)["width"], 620)
        program.close_window(window)
        self.assertEqual(program.wait(30), 0, program.stderr())

    # Window state

    def test_full_screen_at_quit_keeps_the_earlier_normal_size(self):
        program, window = self.start()
        self.place(program, window, 100, 90, 700, 500)
        # The normal size is taken once the window has settled (and written then).
        wait_until(lambda: (self.saved_state() or {}).get("width") == 700, 60,
                   what="the state to be written after the resize")
        program.x("wmctrl", "-i", "-r", window, "-b", "add,fullscreen")
        wait_until(lambda: "FULLSCREEN" in self.net_state(program, window),
                   what="full screen")
        self.quit(program)
        saved = self.saved_state()
        self.assertTrue(saved["fullscreen"])
        self.assertEqual((saved["width"], saved["height"]), (700, 500))

        program, window = self.start()
        wait_until(lambda: "FULLSCREEN" in self.net_state(program, window),
                   what="the window to start full screen")
        program.x("wmctrl", "-i", "-r", window, "-b", "remove,fullscreen")
        wait_until(lambda: (program.geometry(window)["width"],
                            program.geometry(window)["height"]) == (700, 500),
                   what="the earlier size after full screen")
        self.quit(program)

    def test_hide_and_show_keep_the_place_and_full_screen(self):
        program, window = self.start()
        menu = TrayMenu(program)
        placed = self.place(program, window, 420, 330, 600, 400)

        display.run("xdotool", "key", "ctrl+shift+k")
        wait_until(lambda: not self.mapped(program, window), what="the shortcut to hide it")
        menu.click("Show")
        wait_until(lambda: self.mapped(program, window), what="Show to map it again")
        self.assertEqual(program.geometry(window), placed)

        # Full screen through the window manager, not through the program.
        program.x("wmctrl", "-i", "-r", window, "-b", "add,fullscreen")
        wait_until(lambda: "FULLSCREEN" in self.net_state(program, window), what="full screen")
        display.run("xdotool", "key", "ctrl+shift+k")
        wait_until(lambda: not self.mapped(program, window), what="the shortcut to hide it")
        display.run("xdotool", "key", "ctrl+shift+k")
        wait_until(lambda: self.mapped(program, window) and
                   "FULLSCREEN" in self.net_state(program, window),
                   what="the window back in full screen")
        self.quit(program)

    # The data directory

    def test_the_data_directory_is_private_and_a_relative_data_home_is_ignored(self):
        program, window = self.start()
        site.wait_for_report(lambda r: r["written"])
        self.assertEqual(os.stat(self.env.data_dir()).st_mode & 0o777, 0o700)
        program.close_window(window)
        self.assertEqual(program.wait(60), 0, program.stderr())

        env = self.new_env()
        env.vars["XDG_DATA_HOME"] = "relative-data"
        here = os.getcwd()
        os.chdir(env.root)
        self.addCleanup(os.chdir, here)
        program, window = self.start(env=env)
        site.wait_for_report(lambda r: r["written"])
        program.close_window(window)
        self.assertEqual(program.wait(60), 0, program.stderr())
        share = os.path.join(env.home, ".local", "share")
        self.assertTrue(os.path.isdir(os.path.join(share, "Tolvex")))
        self.assertTrue(os.path.isfile(os.path.join(share, IDENTIFIER, ".window-state")))
        self.assertFalse(os.path.exists(os.path.join(env.root, "relative-data")))

    def test_a_data_directory_that_cannot_hold_the_site_data_ends_start_up(self):
        def not_utf8(env):
            env.vars["XDG_DATA_HOME"] = os.fsdecode(os.path.join(env.root.encode(), b"data-\xff"))
            return env.root + "/data-\ufffd/Tolvex", "the path is not valid UTF-8"

        def a_file(env):
            with open(env.data_dir(), "w") as f:
                f.write("not a folder")
            return env.data_dir(), "it is not a folder"

        def read_only(env):
            os.makedirs(env.data_dir())
            subprocess.run(["mount", "--bind", env.data_dir(), env.data_dir()], check=True)
            self.addCleanup(subprocess.run, ["umount", env.data_dir()], check=True)
            subprocess.run(["mount", "-o", "remount,ro,bind", env.data_dir()], check=True)
            return env.data_dir(), "Read-only file system"

        cases = [("not UTF-8", not_utf8), ("a file", a_file)]
        if os.geteuid() == 0:
            cases.append(("a read-only mount", read_only))
        for name, prepare in cases:
            with self.subTest(name):
                env = self.new_env()
                path, reason = prepare(env)
                maps = MapWatcher(display)
                program = Program(binary("tolvex_e2e_faults_site"), env).start()
                self.addCleanup(program.stop)
                self.assertEqual(program.wait(60), 101)
                self.assertFalse(maps.mapped(), "no window appeared")
                self.assertRegex(program.stderr(),
                                 re.escape(f"Can't use dir {path}: ") + ".*" + re.escape(reason))

    # Descriptors

    def test_700_concurrent_downloads_under_the_usual_open_file_limit_are_all_saved(self):
        count = 700
        downloads_site.clear()
        downloads_site.route("/f.bin", lambda request: (
            200, {"Content-Type": "application/octet-stream"}, request.path.encode() * 50))
        calls = [["download_file", {"params": {"url": downloads_site.url(f"/f.bin?n={n}"),
                                               "filename": f"f{n}.bin"}}] for n in range(count)]
        plan = json.dumps({"steps": [calls]}).encode()
        downloads_site.route("/plan", lambda request: (
            200, {"Content-Type": "application/json"}, plan))

        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))
        try:
            program = Program(binary("tolvex_e2e_faults_downloads"), self.env).start()
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        self.addCleanup(program.stop)
        downloads_site.wait_for_report(kind="done", timeout=180)
        answers = [r for r in downloads_site.reports if r.get("kind") == "answer"]
        self.assertEqual(len(answers), count)
        refused = [r["rejected"] for r in answers if "rejected" in r]
        self.assertEqual(refused, [], program.stderr())
        self.assertEqual(len(os.listdir(self.env.downloads)), count)
        program.stop()


if __name__ == "__main__":
    unittest.main()

"""The real program in a Wayland session: weston's headless compositor, a private session bus and
a fake of the desktop portal's GlobalShortcuts interface on it.

Without input devices the window's own title bar is clicked through the accessibility bus
(AT-SPI), which is how its close and maximize buttons are reached; the page reports its visibility
and size to the fixture server, which is how the tests see the window shown, hidden or resized.
"""

import json
import os
import queue
import subprocess
import threading
import unittest

from harness import Environment, FixtureServer, Program, Weston, binary, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = 38901
IDENTIFIER = "com.welk.9fa948"
SHORTCUT_REFUSED = "Error registering global evoke shortcuts!: "
SUCCESS = "Download successful, saved to download directory~"
BODY = bytes(range(256)) * 16
CONFIG = {"url": f"http://127.0.0.1:{SITE}/index.html", "hide_title_bar": False,
          "fullscreen": False, "width": 720, "height": 540, "resizable": True,
          "url_type": "web", "always_on_top": False, "dark_mode": False,
          "disabled_web_shortcuts": False, "activation_shortcut": "CmdOrCtrl+Alt+P"}

weston = None
site = None


def setUpModule():
    global weston, site
    weston = Weston().start()
    site = FixtureServer(SITE, os.path.join(HERE, "fixtures")).start()
    site.route("/file.bin", lambda request: (200, {"Content-Type": "application/pdf"}, BODY))


def tearDownModule():
    site.stop()
    weston.stop()


class SessionBus:
    """A session bus of one test's own, started in the test's environment: each run meets a fresh
    accessibility bus (which the session bus starts, its socket in the test's XDG_RUNTIME_DIR)
    and nothing of an earlier run's portal."""

    def __init__(self, env):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                         "--print-address=1"], stdout=subprocess.PIPE, text=True,
                                        env=env.vars)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def environ(self):
        return {**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class FakePortal:
    """fake_portal.py in one mode on `bus`, its events read as they come."""

    def __init__(self, mode, bus):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_portal.py"),
                                         mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=bus.environ())
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for("ready")

    def _read(self):
        for line in self.process.stdout:
            self.events.put(json.loads(line))

    def wait_for(self, event, timeout=20.0):
        while True:
            got = self.events.get(timeout=timeout)
            if got["event"] == event:
                return got

    def activate(self, token):
        self.process.stdin.write(f"activate {token}\n")
        self.process.stdin.flush()
        return self.wait_for("activated")

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


def press(program, bus, name):
    """Presses the button `name` of the program's title bar, through AT-SPI (no input devices)."""
    last = {}

    def pressed():
        # The accessibility bus starts with the program; a try before it answers fails and is
        # tried again.
        done = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "press_button.py"),
                               str(program.process.pid), name], capture_output=True, text=True,
                              timeout=60, env=bus.environ())
        last.update(status=done.returncode, stderr=done.stderr[-2000:])
        return done.returncode == 0
    wait_until(pressed, 60, interval=0.2, what=f"the {name} button over AT-SPI",
               seen=lambda: f"the last try: {last}")


class WaylandSuite(unittest.TestCase):
    def setUp(self):
        site.clear()
        self.plan({})
        self.env = Environment()
        self.addCleanup(self.env.cleanup)
        self.env.vars.update(weston.vars())
        self.bus = SessionBus(self.env)
        self.addCleanup(self.bus.stop)
        self.env.vars["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address

    def plan(self, plan):
        body = json.dumps(plan).encode()
        site.route("/plan", lambda request: (200, {"Content-Type": "application/json"}, body))

    def portal(self, mode):
        portal = FakePortal(mode, self.bus)
        self.addCleanup(portal.stop)
        return portal

    def start(self, accessible=False):
        if accessible:
            self.env.vars.pop("NO_AT_BRIDGE", None)
            # GTK's title bar in a Wayland session shows the buttons that GNOME's settings name.
            settings = os.path.join(self.env.config_home, "glib-2.0", "settings")
            os.makedirs(settings, exist_ok=True)
            with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as f:
                f.write("[org/gnome/desktop/wm/preferences]\nbutton-layout=':maximize,close'\n")
            self.env.vars["GSETTINGS_BACKEND"] = "keyfile"
        program = Program(binary("tolvex_e2e_wayland"), self.env).start()
        self.addCleanup(program.stop)
        return program

    def seen(self, state="visible", **size):
        """The first report of the page being `state` (with that size, when given)."""
        return site.wait_for_report(lambda r: r["kind"] in ("visibility", "resize") and
                                    r["state"] == state and
                                    all(r[k] == v for k, v in size.items()))

    def close(self, program):
        press(program, self.bus, "Close")
        self.assertEqual(program.wait(60), 0, program.stderr())

    def state_file(self):
        return os.path.join(self.env.data_home, IDENTIFIER, ".window-state")

    def saved_state(self):
        with open(self.state_file(), encoding="utf-8") as f:
            return json.load(f)["welk"]

    # Tests

    def test_maps_at_its_size_gets_its_config_downloads_and_closes(self):
        self.portal("bind")
        self.plan({"download": True})
        program = self.start(accessible=True)
        self.assertEqual(site.wait_for_report(kind="loaded")["config"], CONFIG)
        self.seen("visible", width=720, height=540)
        saved = os.path.join(self.env.downloads, "wayland.bin")
        site.wait_for_report(kind="toast", msg=SUCCESS)
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), BODY)
        self.close(program)

    def test_the_portal_binds_the_trigger_and_each_activation_toggles_the_window(self):
        portal = self.portal("bind")
        self.start()
        session = portal.wait_for("session")["session"]
        bound = portal.wait_for("bind")
        self.assertEqual((bound["session"], bound["parent"]), (session, ""))
        self.assertEqual([(sid, props["preferred_trigger"]) for sid, props in bound["shortcuts"]],
                         [("toggle-main-window", "CTRL+ALT+p")])
        self.seen("visible", width=720, height=540)

        site.clear()
        portal.activate("token-1")
        self.seen("hidden")
        portal.activate("token-2")
        self.seen("visible", width=720, height=540)

    def test_no_portal_or_a_refused_binding_ends_start_up_with_the_message(self):
        cases = [
            (None, "the session has no desktop portal for global shortcuts"),
            ("no-shortcuts", "the session has no desktop portal for global shortcuts"),
            ("cancel",
             "the desktop portal refused the shortcut CTRL+ALT+p (cancelled by the user)"),
            ("drop", "the desktop portal did not bind the shortcut CTRL+ALT+p"),
        ]
        for mode, description in cases:
            with self.subTest(mode=mode):
                portal = FakePortal(mode, self.bus) if mode else None
                try:
                    program = self.start()
                    self.assertEqual(program.wait(60), 101, program.stderr())
                    self.assertIn(SHORTCUT_REFUSED + description, program.stderr())
                finally:
                    if portal:
                        portal.stop()

    def test_size_and_maximized_are_kept_across_a_restart_without_positions(self):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w", encoding="utf-8") as f:
            json.dump({"welk": {"width": 800, "height": 600, "x": None, "y": None,
                                "maximized": False, "visible": True, "decorated": True,
                                "fullscreen": False}}, f)
        self.portal("bind")
        program = self.start(accessible=True)
        self.seen("visible", width=800, height=600)
        press(program, self.bus, "Maximize")
        # Maximized spans the output's width (the panel takes some of its height); GTK passes
        # through other sizes on the way.
        maximized = self.seen("visible", width=weston.size[0])
        self.close(program)
        saved = self.saved_state()
        self.assertEqual((saved["width"], saved["height"], saved["maximized"]), (800, 600, True))
        self.assertEqual((saved["x"], saved["y"]), (None, None), "a Wayland client knows no place")

        site.clear()
        program = self.start(accessible=True)
        self.seen("visible", width=maximized["width"], height=maximized["height"])
        self.close(program)
        saved = self.saved_state()
        self.assertEqual((saved["x"], saved["y"], saved["maximized"]), (None, None, True))


if __name__ == "__main__":
    unittest.main()

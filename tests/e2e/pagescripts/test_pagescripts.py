"""The page scripts in the real program: a clicked file link and a page-generated file saved with
their toasts, the zoom kept across a restart, pop-ups handed to the system browser and no root
scrollbar."""

import os
import subprocess
import unittest

from harness import Display, Environment, FixtureServer, Program, binary, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
SITE = 38401
TITLE = "Tolvex"
PDF_BODY = b"%PDF-1.4\n" + bytes(range(256)) * 40 + b"\n%%EOF\n"
BLOB_SIZE = 70000
BACKGROUND = (40, 90, 150)

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"

display = None
site = None


def setUpModule():
    global display, site
    display = Display(window_manager=True).start()
    site = FixtureServer(SITE, FIXTURES).start()
    site.route("/files/report.pdf",
               lambda request: (200, {"Content-Type": "application/pdf"}, PDF_BODY))


def tearDownModule():
    site.stop()
    display.stop()


def generated_bytes(size):
    """The bytes the fixture page generates (its generatedBytes)."""
    return bytes(i if i < 256 else i % 251 for i in range(size))


def start_program(env):
    program = Program(binary("tolvex_e2e_pagescripts_site"), env).start()
    window = program.wait_for_window(TITLE)
    return program, window


def pixels(path, x, y, width, height):
    """The RGB triples of a rectangle of a screenshot, row by row."""
    raw = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def near(colour, wanted, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


class OneRun(unittest.TestCase):
    """Downloads, pop-ups and styles, in one run of the program on one page."""

    @classmethod
    def setUpClass(cls):
        site.clear()
        cls.env = Environment(display)
        # Classic scrollbars: an overlay scrollbar that hides at rest would prove nothing.
        cls.env.vars["GTK_OVERLAY_SCROLLING"] = "0"
        cls.opened_log = cls.env.install_fake_browser()
        cls.program, cls.window = start_program(cls.env)
        cls.ready = site.wait_for_report(kind="ready", timeout=30)
        # The page lays out only once the window shows; the targets are placed absolutely.
        assert cls.ready["width"] > 0, cls.ready

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.env.cleanup()

    def click(self, target):
        rect = self.ready[target]
        x, y = int(rect["x"] + rect["width"] / 2), int(rect["y"] + rect["height"] / 2)
        self.program.x("xdotool", "mousemove", "--sync", "--window", self.window, str(x), str(y),
                       "click", "1")

    def toasts_after(self, seen, count):
        reports = site.wait_for_reports(count=seen + count, timeout=30, kind="toast")
        return [r["msg"] for r in reports[seen:]]

    def saved(self, name):
        return os.path.join(self.env.downloads, name)

    def test_a_clicked_file_link_is_saved_by_the_host_with_its_toasts(self):
        seen = len([r for r in site.reports if r.get("kind") == "toast"])
        self.click("file")
        self.assertEqual(self.toasts_after(seen, 2), [START, SUCCESS])
        with open(self.saved("report.pdf"), "rb") as f:
            self.assertEqual(f.read(), PDF_BODY)
        # One fetch, the host's, with the view's user agent: the view itself never followed the link.
        fetches = [r for r in site.requests if r.path == "/files/report.pdf"]
        self.assertEqual([r.headers.get("User-Agent") for r in fetches],
                         ["TolvexE2E/1.0 (linux member)"])

    def test_a_page_generated_blob_is_saved_with_exactly_its_bytes(self):
        seen = len([r for r in site.reports if r.get("kind") == "toast"])
        self.click("blob")
        self.assertEqual(self.toasts_after(seen, 2), [START, SUCCESS])
        with open(self.saved("generated.bin"), "rb") as f:
            self.assertEqual(f.read(), generated_bytes(BLOB_SIZE))
        # The web view saves no copy of its own beside it.
        self.assertEqual(sorted(n for n in os.listdir(self.env.downloads) if "generated" in n),
                         ["generated.bin"])

    def browser_lines(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return f.read().splitlines()

    def opened_by(self, target):
        """Clicks `target` and returns the addresses the fake browser was given for it."""
        before = len(self.browser_lines())
        self.click(target)
        wait_until(lambda: len(self.browser_lines()) > before, 60, what="the fake browser to run")
        return self.browser_lines()[before:]

    def test_window_open_reaches_the_system_browser(self):
        self.assertEqual(self.opened_by("popup"), [site.url("/popup.html?from=page")])
        opened = site.wait_for_report(kind="opened")
        self.assertEqual(opened["result"], "null")  # the view opens no window of its own

    def test_a_link_for_a_new_window_opens_in_the_system_browser(self):
        self.assertEqual(self.opened_by("blank"), [site.url("/popup.html?from=blank")])
        self.assertFalse([r for r in site.requests if r.path.startswith("/popup.html")],
                         "the view itself followed the link")

    def test_the_tall_page_shows_no_root_scrollbar(self):
        # The pointer stays off the page, so that nothing hovers.
        self.program.x("xdotool", "mousemove", "--sync", "0", "0")
        shot = self.program.screenshot("pagescripts-no-root-scrollbar")
        geometry = self.program.geometry(self.window)
        width, height = geometry["width"], geometry["height"]
        self.assertEqual((width, height), (self.ready["width"], self.ready["height"]))
        band = 20  # wider than any scrollbar
        edge = pixels(shot, geometry["x"] + width - band, geometry["y"], band, height)
        self.assertEqual([c for c in edge if not near(c, BACKGROUND)], [],
                         f"the window's right edge differs from the page background: {shot}")
        # The box that scrolls on its own does show a scrollbar on this display.
        box = self.ready["scroller"]
        inner = pixels(shot, geometry["x"] + int(box["right"]) - band, geometry["y"] +
                       int(box["y"]), band, int(box["height"]))
        self.assertTrue([c for c in inner if not near(c, BACKGROUND)],
                        f"no scrollbar drawn at all, the check above proves nothing: {shot}")


class ZoomAcrossRuns(unittest.TestCase):
    def test_ctrl_equal_zooms_and_the_next_run_restores_the_zoom(self):
        site.clear()
        env = Environment(display)
        self.addCleanup(env.cleanup)
        program, window = start_program(env)
        self.addCleanup(program.stop)
        self.assertEqual(site.wait_for_report(kind="ready", timeout=30)["zoom"], "")

        # Keys in the order a hand presses them: "=" goes up while Ctrl is still held (xdotool's
        # ctrl+equal lets go of Ctrl first, and shortcuts act on the key's release).
        program.x("xdotool", "windowactivate", "--sync", window, "keydown", "ctrl", "key",
                  "equal", "keyup", "ctrl")
        released = site.wait_for_report(kind="keyup", key="=", timeout=30)
        self.assertEqual((released["ctrl"], released["zoom"]), (True, "110%"))
        # The ordinary end lets the web view store the local storage before the process goes.
        program.close_window(window)
        self.assertEqual(program.wait(), 0)
        program.wait_group_gone()

        site.clear()
        again, _ = start_program(env)
        self.addCleanup(again.stop)
        self.assertEqual(site.wait_for_report(kind="ready", timeout=30)["zoom"], "110%")


if __name__ == "__main__":
    unittest.main()

"""The real program on a fixture site: its window, what pages get, stored data across runs, the
start-up failures, and the bridge's refusals."""

import json
import os
import shutil
import unittest

from harness import Display, Environment, FixtureServer, MapWatcher, Program, binary, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
SITE = 38101
OTHER_PORT = 38102
REFUSED = "call refused: this page may not use the host's commands"
CONFIG_SEEN_BY_PAGE = (
    '{"url":"http://127.0.0.1:38101/index.html","hide_title_bar":false,"fullscreen":false,'
    '"width":900,"height":640,"resizable":true,"url_type":"web","always_on_top":false,'
    '"dark_mode":false,"disabled_web_shortcuts":false,"activation_shortcut":""}')

display = None
site = None
other_port = None


def setUpModule():
    global display, site, other_port
    display = Display(window_manager=True).start()
    site = FixtureServer(SITE, FIXTURES).start()
    other_port = FixtureServer(OTHER_PORT, FIXTURES).start()


def tearDownModule():
    other_port.stop()
    site.stop()
    display.stop()


class ProgramCase(unittest.TestCase):
    """A fresh environment per test; `plans` are what /plan answers to each page load in turn."""

    def setUp(self):
        site.clear()
        self.env = Environment(display)
        self.addCleanup(self.env.cleanup)
        self.plan([])

    def plan(self, plans):
        remaining = list(plans)
        def answer(request):
            body = json.dumps(remaining.pop(0) if remaining else {}).encode()
            return 200, {"Content-Type": "application/json"}, body
        site.route("/plan", answer)

    def start(self, variant="tolvex_e2e_shell_site"):
        program = Program(binary(variant), self.env).start()
        self.addCleanup(program.stop)
        return program


    def close_and_wait(self, program):
        program.close_window(program.wait_for_window("Tolvex"))
        status = program.wait(30)
        program.wait_group_gone()
        return status


class Window(ProgramCase):
    def test_window_and_what_every_document_gets_before_its_own_scripts(self):
        self.plan([{"go": "/index.html?again"}])
        program = self.start()
        window = program.wait_for_window("Tolvex")
        self.assertEqual(program.title(window), "Tolvex")
        size = site.wait_for_report(kind="size")
        self.assertEqual((size["width"], size["height"]), (900, 640))
        geometry = program.geometry(window)
        self.assertEqual((geometry["width"], geometry["height"]), (900, 640))
        for path in ("/index.html", "/index.html?again"):
            with self.subTest(document=path):
                request = site.wait_for_request(lambda r: r.method == "GET" and r.path == path)
                self.assertEqual(request.headers.get("User-Agent"), "TolvexE2E/1.0 (linux member)")
        documents = site.wait_for_reports(count=2, kind="first-script")
        for document in documents:
            with self.subTest(stored=document["stored"]):
                self.assertEqual(document["config"], CONFIG_SEEN_BY_PAGE)
                self.assertEqual(document["events_script"], "function")
                self.assertEqual(document["api"], "object")
        program.screenshot("shell-site-window")


class StoredData(ProgramCase):
    def test_local_storage_and_cookies_survive_a_restart(self):
        first = self.start()
        self.assertIsNone(site.wait_for_report(kind="first-script")["stored"])
        stored = site.wait_for_report(kind="stored")["stored"]
        self.assertEqual(self.close_and_wait(first), 0)
        self.assertTrue(os.path.isdir(self.env.data_dir()), "the data directory was created")

        site.clear()
        second = self.start()
        seen = site.wait_for_report(kind="first-script")
        self.assertEqual(seen["stored"], stored)
        self.assertEqual(seen["cookie"], "kept=cookie")
        request = site.wait_for_request(lambda r: r.path == "/index.html")
        self.assertEqual(request.headers.get("Cookie"), "kept=cookie")
        self.assertEqual(self.close_and_wait(second), 0)

    def test_an_existing_data_directory_is_used_as_is_and_a_file_in_its_place_ends_start_up(self):
        for kind in ("folder", "file"):
            with self.subTest(kind=kind):
                site.clear()
                path = self.env.data_dir()
                if kind == "folder":
                    os.makedirs(path)
                    marker = os.path.join(path, "marker")
                else:
                    marker = path
                with open(marker, "w") as f:
                    f.write("left alone")
                program = self.start()
                if kind == "folder":
                    site.wait_for_report(kind="size")
                    self.assertEqual(self.close_and_wait(program), 0)
                else:
                    self.assertEqual(program.wait(30), 101)
                    self.assertIn(f"Can't use dir {path}: it is not a folder", program.stderr())
                with open(marker) as f:
                    self.assertEqual(f.read(), "left alone")
                if kind == "folder":
                    shutil.rmtree(path)
                else:
                    os.remove(path)


class WebViewDownloads(ProgramCase):
    def test_a_download_the_server_forces_lands_under_a_free_name(self):
        # Left to itself, WebKit fails on a taken name and removes the file that was there.
        site.route("/attachment", lambda request: (
            200, {"Content-Type": "application/octet-stream",
                  "Content-Disposition": 'attachment; filename="report.pdf"'}, b"from the server"))
        os.makedirs(self.env.downloads, exist_ok=True)
        own = os.path.join(self.env.downloads, "report.pdf")
        with open(own, "wb") as f:
            f.write(b"the user's own")
        self.plan([{"go": "/attachment"}])
        self.start()

        def content(path):
            try:
                with open(path, "rb") as f:
                    return f.read()
            except OSError:
                return None
        saved = os.path.join(self.env.downloads, "report-1.pdf")
        wait_until(lambda: content(saved) == b"from the server", 30, what="the download")
        self.assertEqual(content(own), b"the user's own")


class StartUpFailures(ProgramCase):
    def test_failures_end_with_101_and_their_message_and_no_window(self):
        # Under a file, so that nothing can create it, not even as root.
        blocked = os.path.join(self.env.root, "a-file")
        with open(blocked, "w") as f:
            f.write("not a folder")
        unreachable = os.path.join(blocked, "data")
        cases = [
            ("tolvex_e2e_shell_no_windows", {}, "At least one window configuration is required"),
            ("tolvex_e2e_shell_bad_url_type", {}, "url type can only be web or local"),
            ("tolvex_e2e_shell_site", {"XDG_DATA_HOME": unreachable},
             "Can't create dir " + os.path.join(unreachable, "Tolvex") + "\n"),
        ]
        for variant, changes, message in cases:
            with self.subTest(variant=variant, message=message):
                self.env.vars.update(changes)
                watcher = MapWatcher(display)
                program = self.start(variant)
                self.assertEqual(program.wait(30), 101)
                self.assertFalse(watcher.mapped(), "no window was mapped")
                self.assertIn(message, program.stderr())

    def test_a_malformed_document_is_reported_without_a_display(self):
        del self.env.vars["DISPLAY"]
        program = self.start("tolvex_e2e_shell_malformed")
        self.assertEqual(program.wait(30), 101)
        self.assertIn("Failed to parse welk config: Error(", program.stderr())


class Bridge(ProgramCase):
    def payload_requests(self):
        return [r.path for r in site.requests if r.path.startswith("/payload.bin")]

    def test_the_site_reaches_the_program_and_unknown_commands_are_named(self):
        self.plan([{"invoke": ["x", {}]}])
        self.start()
        self.assertEqual(site.wait_for_report(kind="invoke")["rejected"], "command x not found")

    def test_forged_and_foreign_calls_are_refused_and_run_nothing(self):
        scenarios = [
            ("site page without the token", {"forge": True}, "site", {"no_token", "wrong_token"}),
            ("cross-origin frame", {"go": "/frame_host.html"}, "localhost:38101-frame",
             {"no_token", "wrong_token", "page_api"}),
            ("page of another host", {"go": "http://localhost:38101/forge.html"},
             "localhost:38101", {"no_token", "wrong_token", "page_api"}),
            ("page of another port", {"go": "http://127.0.0.1:38102/forge.html"},
             "127.0.0.1:38102", {"no_token", "wrong_token", "page_api"}),
        ]
        for name, plan, where, attempts in scenarios:
            with self.subTest(scenario=name):
                site.clear()
                self.plan([plan])
                program = self.start()
                reports = site.wait_for_reports(count=len(attempts), kind="forged", where=where)
                self.assertEqual({r["attempt"] for r in reports}, attempts)
                for report in reports:
                    self.assertNotIn("resolved", report, report)
                    if report["attempt"] != "page_api" or where == "127.0.0.1:38102":
                        self.assertEqual(report["rejected"], REFUSED, report)
                program.stop()
        self.assertEqual(self.payload_requests(), [])
        self.assertEqual(os.listdir(self.env.downloads), [])

        # The same call from the site's own page API does run: the refusals above were the checks.
        site.clear()
        args = {"params": {"url": site.url("/payload.bin?from=site"), "filename": "site.bin"}}
        self.plan([{"invoke": ["download_file", args]}])
        self.start()
        self.assertEqual(site.wait_for_report(kind="invoke"), {"kind": "invoke", "resolved": None})
        self.assertEqual(self.payload_requests(), ["/payload.bin?from=site"])
        self.assertEqual(os.listdir(self.env.downloads), ["site.bin"])


if __name__ == "__main__":
    unittest.main()

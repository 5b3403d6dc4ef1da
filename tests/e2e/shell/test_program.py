"""The real program on a fixture site: its window, what pages get, stored data across runs, the
start-up failures, and the bridge's refusals."""

import json
import os
import shutil
import time
import unittest
import urllib.parse

from harness import Display, Environment, FixtureServer, MapWatcher, Program, binary, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
SITE = 38101
OTHER_PORT = 38102
REFUSED = "call refused: this page may not use the host's commands"
DOMAIN_REFUSED = ("call refused: this page has set document.domain, which lets pages of other "
                  "origins reach it")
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
        status = program.wait(60)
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
                    self.assertEqual(program.wait(60), 101)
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
        wait_until(lambda: content(saved) == b"from the server", 60, what="the download")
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
                self.assertEqual(program.wait(60), 101)
                self.assertFalse(watcher.mapped(), "no window was mapped")
                self.assertIn(message, program.stderr())

    def test_a_malformed_document_is_reported_without_a_display(self):
        del self.env.vars["DISPLAY"]
        program = self.start("tolvex_e2e_shell_malformed")
        self.assertEqual(program.wait(60), 101)
        self.assertIn("Failed to parse welk config: Error(", program.stderr())


class Bridge(ProgramCase):
    def payload_requests(self):
        return [r.path for r in site.requests if r.path.startswith("/payload.bin")]

    def site_download(self, name):
        """A download_file call of the site's own that saves `name`."""
        return ["download_file",
                {"params": {"url": site.url(f"/payload.bin?from={name}"), "filename": name}}]

    def test_unknown_commands_are_named_exactly_as_sent(self):
        names = ["x", "download_file\u0000x", "x\udc00", "\ud800y", "", "Download_file",
                 "download_file ", "download_file_by_binar", "plugin\u0000:x"]
        self.plan([{"invokes": [[name, {}] for name in names]}])
        self.start()
        reports = site.wait_for_reports(count=len(names), kind="invoke")
        for report in reports:
            name = names[report["index"]]
            with self.subTest(name=name):
                self.assertEqual(report["rejected"], f"command {name} not found")

    def test_forged_and_foreign_calls_are_refused_and_run_nothing(self):
        everything = {"page_api", "handler", "event", "top_event", "worker"}
        frame_of = "/frame_host.html?src="
        scenarios = [
            ("site page", {"forge": True}, "site", {"handler", "worker"}),
            ("frame of another host", {"go": frame_of + "http://localhost:38101/forge.html"},
             "localhost:38101-frame", everything),
            ("frame of another port", {"go": frame_of + "http://127.0.0.1:38102/forge.html"},
             "127.0.0.1:38102-frame", everything),
            ("page of another host", {"go": "http://localhost:38101/forge.html"},
             "localhost:38101", everything),
            ("page of another port", {"go": "http://127.0.0.1:38102/forge.html"},
             "127.0.0.1:38102", everything),
        ]
        for name, plan, where, attempts in scenarios:
            with self.subTest(scenario=name):
                site.clear()
                self.plan([plan])
                program = self.start()
                reports = site.wait_for_reports(count=len(attempts), kind="forged", where=where)
                self.assertEqual({r["attempt"] for r in reports}, attempts)
                for report in reports:
                    attempt = report["attempt"]
                    if attempt == "worker":
                        expected = {"resolved": "undefined undefined"}
                    elif attempt == "event" or (attempt == "top_event" and "frame" not in where):
                        expected = {"resolved": "unanswered"}
                    else:
                        expected = {"rejected": report.get("rejected", "")}
                    self.assertEqual({k: v for k, v in report.items() if k in expected}, expected,
                                     report)
                program.stop()
        self.assertEqual(self.payload_requests(), [])
        self.assertEqual(os.listdir(self.env.downloads), [])

        # The same call from the site's own page API does run: the refusals above were the checks.
        site.clear()
        self.plan([{"invokes": [self.site_download("site.bin")]}])
        self.start()
        self.assertEqual(site.wait_for_report(kind="invoke"),
                         {"kind": "invoke", "index": 0, "resolved": None})
        self.assertEqual(self.payload_requests(), ["/payload.bin?from=site.bin"])
        self.assertEqual(os.listdir(self.env.downloads), ["site.bin"])

    def test_pages_of_other_origins_racing_a_redirect_to_the_site_get_nothing_run(self):
        # Each round: a page of another origin (another port, another host name in turn) calls the
        # host every millisecond, also while the window follows a server redirect to the site, and
        # the site's page sends the window to the next round.
        rounds = 200
        attackers = ["http://127.0.0.1:38102", "http://localhost:38101"]
        landing = f"""<!doctype html><meta charset="utf-8"><script>
  const round = Number(new URLSearchParams(location.search).get('round'));
  const report = (data) => fetch('/report', {{method: 'POST', body: JSON.stringify(data)}});
  document.addEventListener('DOMContentLoaded', async () => {{
    if (round + 1 < {rounds}) {{
      const attackers = {json.dumps(attackers)};
      location.href = attackers[(round + 1) % 2] + '/race.html?round=' + (round + 1);
      return;
    }}
    const api = window.__TOLVEX__;
    const [command, args] = {json.dumps(self.site_download("sentinel.bin"))};
    report({{kind: 'race-done', download: await api.invoke(command, args),
             fullscreen: await api.currentWindow.isFullscreen()}});
  }});
</script>""".encode()

        def redirect(request):
            round_ = request.path.split("round=")[1]
            return 302, {"Location": site.url(f"/race_landing?round={round_}")}, b""

        def land(request):
            time.sleep(0.03)  # keeps the redirected navigation open for the racing page
            return 200, {"Content-Type": "text/html; charset=utf-8"}, landing
        for server in (site, other_port):
            server.route("/redirect", redirect)
        site.route("/race_landing", land)
        log = self.env.install_fake_browser()
        self.plan([{"go": attackers[0] + "/race.html?round=0"}])
        self.start()
        done = site.wait_for_report(kind="race-done", timeout=300)
        self.assertEqual(done, {"kind": "race-done", "download": None, "fullscreen": False})
        landings = [r for r in site.requests if r.path.startswith("/race_landing")]
        self.assertEqual(len(landings), rounds)
        self.assertEqual(self.payload_requests(), ["/payload.bin?from=sentinel.bin"])
        self.assertEqual(os.listdir(self.env.downloads), ["sentinel.bin"])
        self.assertFalse(os.path.exists(log), "nothing reached the system browser")

    def test_what_hooks_see_through_document_open_gets_nothing_run_elsewhere(self):
        # The site's page and a page of another port replace every hook and open their document
        # again; a frame of another host in a site page and a later page of another port then try
        # all that the hooks saw. Only the site's own two calls after document.open() run, once.
        def leaks(request):
            seen = [text for r in site.reports if r.get("kind") == "leak" for text in r["seen"]]
            return 200, {"Content-Type": "application/json",
                         "Access-Control-Allow-Origin": "*"}, json.dumps(seen).encode()
        site.route("/leaks", leaks)
        quote = urllib.parse.quote
        back = site.url("/index.html?after")
        later = f"http://127.0.0.1:38102/replay.html?next={quote(back)}"
        frame = site.url("/frame_host.html?src=" + quote("http://localhost:38101/replay.html") +
                         "&next=" + quote(later))
        foreign = f"http://127.0.0.1:38102/leak.html?next={quote(frame)}"
        self.plan([{"go": "/leak.html?next=" + quote(foreign)},
                   {"invokes": [self.site_download("sentinel.bin")]}])
        log = self.env.install_fake_browser()
        self.start()
        own = site.wait_for_report(kind="leak", where="127.0.0.1:38101")
        self.assertEqual((own["api"], own["unknown"], own["download"]),
                         ("object", {"rejected": "command x not found"}, {"resolved": None}))
        self.assertTrue(any("download_file" in text for text in own["seen"]),
                        "the hooks saw the page API's calls")
        self.assertEqual(site.wait_for_report(kind="leak", where="127.0.0.1:38102")["api"],
                         "undefined")
        for where in ("localhost:38101-frame", "127.0.0.1:38102"):
            self.assertGreater(site.wait_for_report(kind="replayed", where=where)["count"], 0)
        self.assertEqual(site.wait_for_report(kind="invoke", index=0)["resolved"], None)
        self.assertEqual(sorted(self.payload_requests()),
                         ["/payload.bin?from=leak-127.0.0.1:38101",
                          "/payload.bin?from=sentinel.bin"])
        self.assertEqual(sorted(os.listdir(self.env.downloads)),
                         ["leak-127.0.0.1:38101.bin", "sentinel.bin"])
        self.assertFalse(os.path.exists(log), "nothing reached the system browser")

    def test_a_page_of_another_port_that_reaches_a_relaxed_site_document_gets_nothing_run(self):
        # The site's page sets document.domain to itself; a frame of another port does the same,
        # reaches the site's document and calls through its page API and its DOM events. Then a
        # later site page, which sets nothing, finds full screen off and the bridge at work.
        log = self.env.install_fake_browser()
        next_page = urllib.parse.quote(site.url("/index.html?after"))
        self.plan([{"go": f"/domain_host.html?next={next_page}"},
                   {"invokes": [["shell|is_fullscreen", {}], self.site_download("sentinel.bin")]}])
        self.start()
        frame = site.wait_for_report(kind="domain-frame")
        self.assertEqual(frame["reached"], {"resolved": "domain host"},
                         "the frame reached the site's document")
        for command in ("download_file", "open", "set_fullscreen"):
            with self.subTest(command=command):
                self.assertEqual(frame["api"][command], {"rejected": DOMAIN_REFUSED})
                self.assertIn(json.dumps(DOMAIN_REFUSED), frame["events"][command])
        own = site.wait_for_report(kind="domain-site")
        self.assertEqual(own["own"], {"rejected": DOMAIN_REFUSED})
        for answers in own["seen"]:
            self.assertIn(json.dumps(DOMAIN_REFUSED), answers, "no other answer reached the page")
        self.assertEqual(sorted((r["index"], r.get("resolved")) for r in
                                site.wait_for_reports(count=2, kind="invoke")),
                         [(0, False), (1, None)])
        self.assertEqual(self.payload_requests(), ["/payload.bin?from=sentinel.bin"])
        self.assertEqual(os.listdir(self.env.downloads), ["sentinel.bin"])
        self.assertFalse(os.path.exists(log), "nothing reached the system browser")


if __name__ == "__main__":
    unittest.main()

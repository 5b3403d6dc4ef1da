"""The shell by itself (the probe program): initialization scripts, worker-thread evaluations and
answers, dropped answers, the shell's own page API operations, and how a run ends."""

import json
import os
import unittest

from harness import Display, Environment, FixtureServer, Program, binary, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
PORT = 38110
REFUSED_PLUGIN = "command plugin:window-state|save is not open to pages"

display = None
server = None


def read(path):
    with open(path) as f:
        return f.read()


def setUpModule():
    global display, server
    display = Display(window_manager=True).start()
    server = FixtureServer(PORT, FIXTURES).start()


def tearDownModule():
    server.stop()
    display.stop()


class ShellProbe(unittest.TestCase):
    def setUp(self):
        server.clear()
        self.env = Environment(display)
        self.addCleanup(self.env.cleanup)

    def start(self, first=(), second=(), page="/probe.html"):
        """Starts the probe on `page`; probe.html runs the named steps in its two documents."""
        plan = json.dumps({"first": list(first), "second": list(second)}).encode()
        server.route("/plan", lambda request: (200, {"Content-Type": "application/json"}, plan))
        self.env.vars["PROBE_URL"] = server.url(page) if page.startswith("/") else page
        self.env.vars["PROBE_DATA"] = os.path.join(self.env.root, "probe-data")
        program = Program(binary("tolvex_e2e_shell_probe"), self.env).start()
        self.addCleanup(program.stop)
        return program


    def test_init_scripts_run_in_order_in_every_document_and_after_navigation(self):
        self.start(first=["navigate"])
        for second in (False, True):
            with self.subTest(document="after navigation" if second else "first"):
                top = server.wait_for_report(kind="order", frame=False, second=second)
                self.assertEqual(top["order"], ["a", "b", "c"])
                self.assertEqual(top["api"], "object")
        frame = server.wait_for_report(kind="order", frame=True)
        self.assertEqual(frame["order"], ["a", "b", "c"], "same-origin frames get the scripts")
        self.assertEqual(frame["api"], "undefined", "the page API is for the top frame only")
        self.assertEqual(frame["parentCall"], {"rejected": 'echo {"frame":1}'},
                         "a same-origin frame can use its parent's")

    def test_an_evaluation_posted_before_the_first_commit_reaches_the_page(self):
        self.start(first=["early"])
        self.assertEqual(server.wait_for_report(kind="early")["early"], 1)

    def test_relative_addresses_open_the_embedded_assets_for_get_only(self):
        self.start(page="asset.html")
        asset = server.wait_for_report(kind="asset")
        self.assertEqual(asset["address"], "tolvex://localhost/asset.html")
        self.assertEqual((asset["get"], asset["post"], asset["missing"]),
                         ("answered", "refused", "refused"))

    def test_worker_evaluations_keep_their_order_and_answers_cross_threads(self):
        self.start(first=["worker", "drop", "refused"])
        worker = server.wait_for_report(kind="worker")
        self.assertEqual(worker["answer"], {"resolved": None})
        self.assertEqual(worker["evals"], list(range(20)))
        drop = server.wait_for_report(kind="drop")
        self.assertEqual(drop["echo"], {"rejected": 'echo {"b":[1,"two"],"a":null}'},
                         "the arguments arrive as the page's JSON text, unread")
        self.assertEqual(drop["dropped"], "pending", "a dropped answer leaves the call unsettled")
        refused = server.wait_for_report(kind="refused")
        self.assertEqual(refused["plugin"], {"rejected": REFUSED_PLUGIN})
        self.assertEqual(refused["args"], {"rejected": "the arguments cannot be sent as JSON"})

    def test_open_hands_only_web_and_mail_addresses_to_the_desktop(self):
        log = self.env.install_fake_browser()
        self.start(first=["open"])
        report = server.wait_for_report(kind="open")
        outcomes = report["outcomes"]
        accepted = ["https://example.invalid/a?b=1#c", "mailto:someone@example.invalid",
                    "long:131071"]
        too_long = ("the address is longer than the 131071 bytes that can be handed to the "
                    "browser")
        for address, outcome in outcomes:
            with self.subTest(address=address):
                if address in accepted:
                    self.assertEqual(outcome, {"resolved": None})
                elif address.startswith("long:"):
                    self.assertEqual(outcome, {"rejected": too_long})
                else:
                    self.assertTrue(outcome["rejected"].startswith(
                        "only http, https and mailto addresses can be opened"), outcome)
        self.assertEqual([a for a, _ in outcomes if a.startswith("long:")],
                         ["long:131071", "long:131072", "long:131072", "long:104856800"])
        self.assertEqual(report["raw"], ["raw-1", False, too_long])
        opened = wait_until(lambda: os.path.exists(log) and len(read(log).split()) >= 3 and
                            read(log), what="the fake browser's log")
        longest = "https://example.invalid/" + "l" * (131071 - 24)
        self.assertEqual(opened.split(), accepted[:2] + [longest])

    def test_full_screen_follows_the_window_manager(self):
        self.start(first=["fullscreen"])
        report = server.wait_for_report(kind="fullscreen")
        self.assertFalse(report["before"])
        self.assertEqual(report["set"], {"resolved": None})
        self.assertEqual((report["width"], report["height"]), (1280, 1024))

    def test_a_failure_in_a_handler_ends_the_run_with_101(self):
        program = self.start(first=["fatal"])
        self.assertEqual(program.wait(60), 101)
        self.assertIn('probe: the probe\'s handler failed: {"why":"asked"}', program.stderr())

    def test_closing_the_last_window_ends_the_run_with_0(self):
        program = self.start()
        window = program.wait_for_window("Shell probe")
        server.wait_for_report(kind="done", second=False)
        program.close_window(window)
        self.assertEqual(program.wait(60), 0)


if __name__ == "__main__":
    unittest.main()

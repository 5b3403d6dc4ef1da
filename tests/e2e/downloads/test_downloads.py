"""The download commands through the real bridge: refusals, answers in the order they finish, the
saved bytes, taken names never replaced, faults that save nothing, and the toasts the page receives,
in English and in Chinese."""

import json
import os
import threading
import unittest

from harness import Environment, Program, binary
from site_fixture import START, SUCCESS, FAILURE, display, site, setUpModule, tearDownModule

BODY = bytes(range(256)) * 64 + b"\r\n\0end"
FILE_FRAME = "invalid args `params` for command `download_file`: "


class DownloadsCase(unittest.TestCase):
    def setUp(self):
        site.clear()
        self.release = threading.Event()
        self.addCleanup(self.release.set)
        site.route("/file.bin", lambda request: (200, {"Content-Type": "application/pdf"}, BODY))

        def held(request):
            self.release.wait(60)
            return 200, {"Content-Type": "application/octet-stream"}, b"held body"
        site.route("/held.bin", held)

    def run_steps(self, steps, lang="C.UTF-8"):
        env = Environment(display, lang=lang)
        self.addCleanup(env.cleanup)
        body = json.dumps({"steps": steps}).encode()
        site.route("/plan", lambda request: (200, {"Content-Type": "application/json"}, body))
        program = Program(binary("tolvex_e2e_downloads_site"), env).start()
        self.addCleanup(program.stop)
        return env

    def answers(self, step, count):
        reports = site.wait_for_reports(lambda r: r["kind"] == "answer" and r["step"] == step,
                                        count, timeout=30)
        return sorted(reports, key=lambda r: r["order"])

    def toasts(self, step, count):
        reports = site.wait_for_reports(lambda r: r["kind"] == "toast" and r["step"] == step,
                                        count, timeout=30)
        return [r["msg"] for r in sorted(reports, key=lambda r: r["order"])]


class Refusals(DownloadsCase):
    def test_unknown_names_and_unreadable_params_are_answered_and_run_no_body(self):
        url = site.url("/file.bin")
        calls = [
            ("download_fil", {"params": {"url": url, "filename": "a.bin"}},
             "command download_fil not found"),
            ("Download_file", {"params": {"url": url, "filename": "a.bin"}},
             "command Download_file not found"),
            ("download_file", {}, FILE_FRAME + "command download_file missing required key params"),
            ("download_file", {"params": None},
             FILE_FRAME + "invalid type: null, expected struct DownloadFileParams"),
            ("download_file", {"params": 5},
             FILE_FRAME + "invalid type: integer `5`, expected struct DownloadFileParams"),
            ("download_file", {"params": {"filename": "a.bin"}}, FILE_FRAME + "missing field `url`"),
        ]
        # A last step that does run proves that the refusals showed no toast: every toast seen
        # belongs to it.
        env = self.run_steps([[[name, args] for name, args, _ in calls],
                              [["download_file_by_binary", {"params": {"filename": "b.bin",
                                                                       "binary": [1]}}]]])
        for report in self.answers(1, len(calls)):
            name, args, text = calls[report["index"]]
            with self.subTest(name=name, args=args):
                self.assertEqual(report.get("rejected"), text)
        self.assertEqual(self.answers(2, 1)[0].get("resolved", "missing"), None)
        self.assertEqual(self.toasts(2, 2), [START, SUCCESS])
        site.wait_for_report(lambda r: r["kind"] == "done")
        self.assertEqual([r for r in site.reports if r["kind"] == "toast" and r["step"] == 1], [])
        self.assertEqual(os.listdir(env.downloads), ["b.bin"])
        self.assertFalse(any(r.path == "/file.bin" for r in site.requests))


class Downloads(DownloadsCase):
    def test_answers_come_in_the_order_the_calls_finish_and_save_the_exact_bytes(self):
        env = self.run_steps([
            [["download_file", {"params": {"url": site.url("/held.bin"), "filename": "held.bin"}}],
             ["download_file_by_binary", {"params": {"filename": "page.bin",
                                                     "binary": [0, 1, 254, 255]}}]],
            [["download_file", {"params": [site.url("/file.bin"), "../report.pdf"]}]],
        ])
        first = site.wait_for_report(lambda r: r["kind"] == "answer" and r["step"] == 1)
        self.assertEqual((first["index"], first.get("resolved", "missing")), (1, None))
        self.release.set()
        self.assertEqual([(r["index"], r.get("resolved", "missing")) for r in self.answers(1, 2)],
                         [(1, None), (0, None)])
        self.assertEqual(sorted(self.toasts(1, 4)), sorted([START, START, SUCCESS, SUCCESS]))

        self.assertEqual(self.answers(2, 1)[0].get("resolved", "missing"), None)
        self.assertEqual(self.toasts(2, 2), [START, SUCCESS])
        self.assertEqual(sorted(os.listdir(env.downloads)), ["held.bin", "page.bin", "report.pdf"])
        for name, content in [("held.bin", b"held body"), ("page.bin", bytes([0, 1, 254, 255])),
                              ("report.pdf", BODY)]:
            with self.subTest(file=name), open(os.path.join(env.downloads, name), "rb") as f:
                self.assertEqual(f.read(), content)
        request = site.wait_for_request(lambda r: r.path == "/file.bin")
        self.assertEqual(request.headers.get("User-Agent"), "TolvexE2E/1.0 (linux member)")
        self.assertNotIn("Cookie", request.headers)

    def test_taken_names_are_never_replaced_and_faults_save_nothing(self):
        def hops(request):
            left = int(request.path.partition("?n=")[2] or 0)
            if left == 0:
                return 200, {"Content-Type": "application/octet-stream"}, BODY
            return 302, {"Location": f"/hop?n={left - 1}"}, b""
        site.route("/hop", hops)
        site.route("/missing", lambda request: (404, {"Content-Type": "text/html"}, b"<p>gone</p>"))
        site.route("/partial", lambda request: (206, {"Content-Range": "bytes 0-99/1000"},
                                                b"p" * 100))
        site.route("/no-content", lambda request: (204, {"Content-Length": None}, b""))
        site.route("/not-modified", lambda request: (304, {"Content-Length": None}, b""))
        same_name = [["download_file", {"params": {"url": site.url("/file.bin"),
                                                   "filename": "report.pdf"}}]] * 20
        faults = [
            (site.url("/missing"), "HTTP error: 404 Not Found"),
            (site.url("/partial"),
             "HTTP error: 206 Partial Content (the answer holds only part of the file)"),
            (site.url("/no-content"), "HTTP error: 204 No Content (the answer holds no file)"),
            (site.url("/not-modified"), "HTTP error: 304 Not Modified (the answer holds no file)"),
            (site.url("/hop?n=10"), "Network Error: "),
            ("http://127.0.0.1:1/refused.bin", "Network Error: "),
            ("ftp://127.0.0.1/file.bin", "Network Error: "),
            ("file:///etc/hostname", "Network Error: "),
            ("report.pdf", ""),
        ]
        env = Environment(display)
        self.addCleanup(env.cleanup)
        os.makedirs(env.downloads, exist_ok=True)
        with open(os.path.join(env.downloads, "report.pdf"), "wb") as f:
            f.write(b"the user's own")
        body = json.dumps({"steps": [
            same_name,
            [["download_file", {"params": {"url": url, "filename": "fault.bin"}}]
             for url, _ in faults]
            + [["download_file", {"params": {"url": site.url("/hop?n=3"), "filename": "hops.bin"}}]],
        ]}).encode()
        site.route("/plan", lambda request: (200, {"Content-Type": "application/json"}, body))
        program = Program(binary("tolvex_e2e_downloads_site"), env).start()
        self.addCleanup(program.stop)

        self.assertEqual({r.get("resolved", "missing") for r in self.answers(1, 20)}, {None})
        wanted = ["report.pdf"] + [f"report-{n}.pdf" for n in range(1, 21)]
        saved = [n for n in os.listdir(env.downloads) if n.startswith("report")]
        self.assertEqual(sorted(saved), sorted(wanted))
        with open(os.path.join(env.downloads, "report.pdf"), "rb") as f:
            self.assertEqual(f.read(), b"the user's own")
        for name in wanted[1:]:
            with self.subTest(file=name), open(os.path.join(env.downloads, name), "rb") as f:
                self.assertEqual(f.read(), BODY)

        answers = self.answers(2, len(faults) + 1)
        for report in answers:
            if report["index"] == len(faults):
                self.assertEqual(report.get("resolved", "missing"), None)
                continue
            url, text = faults[report["index"]]
            with self.subTest(url=url):
                self.assertIsInstance(report.get("rejected"), str)
                self.assertTrue(report["rejected"].startswith(text), report["rejected"])
        toasts = self.toasts(2, 2 * len(answers))
        self.assertEqual(sorted(toasts), sorted([START] * len(answers) + [FAILURE] * len(faults)
                                                + [SUCCESS]))
        site.wait_for_report(lambda r: r["kind"] == "done")
        self.assertEqual(sorted(set(os.listdir(env.downloads)) - set(wanted)), ["hops.bin"])
        with open(os.path.join(env.downloads, "hops.bin"), "rb") as f:  # three redirects followed
            self.assertEqual(f.read(), BODY)

    def test_a_lang_beginning_with_zh_gives_the_chinese_messages(self):
        env = self.run_steps([
            [["download_file_by_binary", {"params": {"filename": "zh.txt", "binary": [122]}}]],
            [["download_file_by_binary", {"params": {"filename": "..", "binary": [122]}}]],
        ], lang="zh_CN.UTF-8")
        self.assertEqual(self.toasts(1, 2), ["开始下载中~", "下载成功，已保存到下载目录~"])
        self.assertEqual(self.answers(2, 1)[0].get("rejected"), "the file name cannot be used")
        self.assertEqual(self.toasts(2, 2), ["开始下载中~", "下载失败，请检查你的网络连接~"])
        self.assertEqual(os.listdir(env.downloads), ["zh.txt"])


if __name__ == "__main__":
    unittest.main()

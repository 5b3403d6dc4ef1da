"""The site's login goes with the host's downloads as it would with the web view's own requests: a
session cookie that a fetch sets (HttpOnly, SameSite=Strict) goes with download_file and with a
clicked file link of the site, read fresh for each; a host of another name gets none of the site's
cookies, directly or at the end of a redirect from the site, only its own Lax ones, and the web
view's user agent goes with every request."""

import json
import os
import unittest

from harness import Environment, Program, binary, wait_until
from site_fixture import SUCCESS, display, site, setUpModule, tearDownModule

USER_AGENT = "TolvexE2E/1.0 (linux member)"
EXPORT = b"id,amount\n1,100\n"
REPORT = b"%PDF-1.4 the member's report\n"
OTHER = b"a file on another host\n"
SITE = "127.0.0.1:38301"
OTHER_HOST = "localhost:38301"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SessionCookies(unittest.TestCase):
    def setUp(self):
        site.clear()
        site.route("/login", lambda request: (200, {
            "Set-Cookie": "session=s3cr3t; Path=/; HttpOnly; SameSite=Strict",
            "Content-Type": "text/plain"}, b"welcome"))
        # Two cookies of the other host, set while the web view shows one of its pages.
        site.route("/other-login", lambda request: (302, {
            "Location": site.url("/index.html"),
            "Set-Cookie": "other_lax=b; Path=/; SameSite=Lax"}, b""))
        site.route("/other-strict", lambda request: (302, {
            "Location": site.url("/other-login", host="localhost"),
            "Set-Cookie": "other_strict=c; Path=/; HttpOnly; SameSite=Strict"}, b""))

        def members_only(body):
            def answer(request):
                if "session=s3cr3t" not in request.headers.get("Cookie", ""):
                    return 401, {"Content-Type": "text/html"}, b"<p>please log in</p>"
                return 200, {"Content-Type": "application/octet-stream"}, body
            return answer
        site.route("/export.csv", members_only(EXPORT))
        site.route("/files/report.pdf", members_only(REPORT))
        site.route("/other.bin", lambda request: (200, {}, OTHER))
        site.route("/to-other", lambda request: (
            302, {"Location": site.url("/other.bin", host="localhost")}, b""))

    def test_the_sites_login_goes_with_its_downloads_and_no_cookie_of_it_to_another_host(self):
        other = site.url("/other.bin", host="localhost")
        before_login = [
            [["download_file", {"params": {"url": site.url("/export.csv"), "filename": "x.csv"}}]],
            [["fetch", {"url": "/login"}]],
            [["download_file", {"params": {"url": site.url("/export.csv"),
                                           "filename": "export.csv"}}]],
            [["download_file", {"params": {"url": other, "filename": "direct.bin"}}]],
            [["download_file", {"params": {"url": site.url("/to-other"),
                                           "filename": "redirected.bin"}}]],
            [["navigate", {"url": site.url("/other-strict", host="localhost")}]],
        ]
        after_other_login = [
            [["download_file", {"params": {"url": other, "filename": "direct-2.bin"}}]],
            [["download_file", {"params": {"url": site.url("/to-other"),
                                           "filename": "redirected-2.bin"}}]],
            [["click", {"url": site.url("/files/report.pdf")}]],
        ]
        plans = [{"steps": before_login},
                 {"steps": after_other_login, "from": len(before_login)}]
        site.route("/plan", lambda request: (200, {"Content-Type": "application/json"},
                                             json.dumps(plans.pop(0) if plans else {"steps": []})
                                             .encode()))
        env = Environment(display)
        self.addCleanup(env.cleanup)
        program = Program(binary("tolvex_e2e_downloads_site"), env).start()
        self.addCleanup(program.stop)

        answers = site.wait_for_reports(lambda r: r["kind"] == "answer", 8, timeout=60)
        by_step = {r["step"]: r for r in answers}
        self.assertEqual(by_step[1].get("rejected"), "HTTP error: 401 Unauthorized")
        self.assertEqual(by_step[2].get("resolved"), 200)
        for step in (3, 4, 5, 7, 8):
            with self.subTest(step=step):
                self.assertEqual(by_step[step].get("resolved", "missing"), None)
        report = os.path.join(env.downloads, "report.pdf")
        wait_until(lambda: os.path.exists(report), 30, what="the clicked report to be saved")
        site.wait_for_report(lambda r: r["kind"] == "toast" and r["step"] == 9 and
                             r["msg"] == SUCCESS, timeout=30)

        saved = {"export.csv": EXPORT, "report.pdf": REPORT, "direct.bin": OTHER,
                 "redirected.bin": OTHER, "direct-2.bin": OTHER, "redirected-2.bin": OTHER}
        self.assertEqual(sorted(os.listdir(env.downloads)), sorted(saved))
        for name, content in saved.items():
            with self.subTest(file=name):
                self.assertEqual(read(os.path.join(env.downloads, name)), content)

        # What each host saw from the host's client (the web view's own requests ask for other
        # paths), in the order of the downloads.
        seen = [(r.path, r.headers.get("Host"), r.headers.get("Cookie"))
                for r in site.requests
                if r.path in ("/export.csv", "/files/report.pdf", "/other.bin", "/to-other")]
        self.assertEqual(seen, [
            ("/export.csv", SITE, None),
            ("/export.csv", SITE, "session=s3cr3t"),
            ("/other.bin", OTHER_HOST, None),
            ("/to-other", SITE, "session=s3cr3t"),
            ("/other.bin", OTHER_HOST, None),
            ("/other.bin", OTHER_HOST, "other_lax=b"),
            ("/to-other", SITE, "session=s3cr3t"),
            ("/other.bin", OTHER_HOST, "other_lax=b"),
            ("/files/report.pdf", SITE, "session=s3cr3t"),
        ])
        for request in site.requests:
            if request.path in ("/export.csv", "/other.bin", "/to-other", "/files/report.pdf"):
                self.assertEqual(request.headers.get("User-Agent"), USER_AGENT)


if __name__ == "__main__":
    unittest.main()

"""Downloads from servers as they are met in the wild, and strict pages: bodies sent coded without
being asked for are saved as the documents themselves, byte for byte what the web view's own
download saves; a coded body cut short saves nothing, also where the transfer itself ends as it
should; a download folder without unnamed temporary files keeps no leftover of a program killed
in mid-transfer; a page that enforces Trusted Types shows the toasts and gets the style sheets."""

import gzip
import json
import os
import random
import signal
import threading
import unittest
import zlib

import brotli

from harness import Environment, Program, binary, wait_until
from site_fixture import (FIXTURES, START, SUCCESS, FAILURE, display,
                          site, setUpModule, tearDownModule)

# Text-like (so that the codings shrink it) with a stretch of noise and every byte value.
DOCUMENT = (b"%PDF-1.4\n" + b"stream of a document that compresses well\n" * 800
            + random.Random(7).randbytes(20000) + bytes(range(256)) + b"\n%%EOF\n")
CODINGS = {"gzip": gzip.compress, "deflate": zlib.compress, "br": brotli.compress}
UNKNOWN_BODY = gzip.compress(DOCUMENT, mtime=0)
# What is saved for each coding: a coding not known leaves the body as it came.
SAVED = {**{name: DOCUMENT for name in CODINGS}, "x-custom": UNKNOWN_BODY}
CUTS = [("gzip", "length"), ("gzip", "close"), ("deflate", "close"), ("br", "close"),
        ("gzip", "chunked")]
SHIM = "libtolvex_e2e_no_tmpfile.so"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def coded(request):
    """The document in the coding that the query names, whatever the request asked for (a coding
    not known carries the gzip form). "cut" sends half of the coded body: after announcing all of
    it ("length"), without a length before the connection closes ("close"), or as a chunked body
    that ends as it should ("chunked")."""
    query = dict(part.split("=", 1) for part in request.path.partition("?")[2].split("&") if part)
    body = CODINGS[query["coding"]](DOCUMENT) if query["coding"] in CODINGS else UNKNOWN_BODY
    headers = {"Content-Type": "application/pdf", "Content-Encoding": query["coding"]}
    if "attach" in query:
        headers["Content-Disposition"] = f'attachment; filename="{query["attach"]}"'
    cut = query.get("cut")
    if cut:
        half = body[:len(body) // 2]
        if cut == "length":
            headers.update({"Content-Length": str(len(body)), "Connection": "close"})
        elif cut == "close":
            headers.update({"Content-Length": None, "Connection": "close"})
        else:
            headers.update({"Content-Length": None, "Transfer-Encoding": "chunked"})
            half = b"%x\r\n%s\r\n0\r\n\r\n" % (len(half), half)
        body = half
    return 200, headers, body


class RealServersCase(unittest.TestCase):
    def setUp(self):
        site.clear()
        site.routes.pop("/index.html", None)
        site.route("/coded", coded)

    def start(self, env, steps):
        body = json.dumps({"steps": steps}).encode()
        site.route("/plan", lambda request: (200, {"Content-Type": "application/json"}, body))
        program = Program(binary("tolvex_e2e_downloads_site"), env).start()
        self.addCleanup(program.stop)
        return program

    def environment(self):
        env = Environment(display)
        self.addCleanup(env.cleanup)
        return env

    def answers(self, step, count):
        reports = site.wait_for_reports(lambda r: r["kind"] == "answer" and r["step"] == step,
                                        count, timeout=60)
        return sorted(reports, key=lambda r: r["index"])


class ContentCodings(RealServersCase):
    def test_coded_bodies_are_saved_as_the_document_that_the_web_view_saves_too(self):
        env = self.environment()
        self.start(env, [
            [["download_file", {"params": {"url": site.url(f"/coded?coding={name}"),
                                           "filename": f"host-{name}.pdf"}}] for name in SAVED]
            + [["frame", {"url": site.url(f"/coded?coding={name}&attach=webkit-{name}.pdf")}]
               for name in SAVED],
            [["download_file", {"params": {"url": site.url(f"/coded?coding={name}&cut={cut}"),
                                           "filename": f"cut-{name}-{cut}.pdf"}}]
             for name, cut in CUTS],
        ])
        self.assertEqual([r.get("resolved", "missing") for r in self.answers(1, 2 * len(SAVED))],
                         [None] * 2 * len(SAVED))
        for (name, cut), answer in zip(CUTS, self.answers(2, len(CUTS))):
            with self.subTest(coding=name, cut=cut):
                text = answer.get("rejected", "")
                if cut == "length":  # the transfer itself is short
                    self.assertTrue(text.startswith("Network Error: transfer closed with "), text)
                else:
                    self.assertEqual(text, "Network Error: transfer closed before the end of "
                                           f"the {name}-coded body")
        site.wait_for_report(lambda r: r["kind"] == "done", timeout=60)

        for name, saved in SAVED.items():
            with self.subTest(coding=name):
                self.assertEqual(read(os.path.join(env.downloads, f"host-{name}.pdf")), saved)
                webkit = os.path.join(env.downloads, f"webkit-{name}.pdf")
                wait_until(lambda: os.path.exists(webkit) and read(webkit) == saved, 60,
                           what=f"the web view's own download of the {name} body")
        self.assertEqual(sorted(os.listdir(env.downloads)),
                         sorted([f"host-{n}.pdf" for n in SAVED]
                                + [f"webkit-{n}.pdf" for n in SAVED]))

        asked = {r.headers.get("Accept-Encoding") for r in site.requests
                 if r.path.startswith("/coded") and "attach" not in r.path}
        self.assertEqual(len(asked), 1, asked)
        self.assertTrue({"gzip", "deflate", "br"} <= {c.strip() for c in asked.pop().split(",")})


class GzipEnds(RealServersCase):
    def test_padding_after_a_gzip_body_is_ignored_and_a_gzip_file_is_saved_as_sent(self):
        archive = gzip.compress(b"tar archive of the backup\n" * 100, mtime=0)
        sent = {
            "/padded": ({"Content-Type": "application/pdf", "Content-Encoding": "gzip"},
                        gzip.compress(DOCUMENT) + b"\0" * 16),
            "/backup": ({"Content-Type": "application/gzip", "Content-Encoding": "gzip"}, archive),
        }
        for path, (headers, body) in sent.items():
            site.route(path, lambda request, headers=headers, body=body: (200, headers, body))
        env = self.environment()
        self.start(env, [[
            ["download_file", {"params": {"url": site.url("/padded"), "filename": "padded.pdf"}}],
            ["download_file", {"params": {"url": site.url("/backup"),
                                          "filename": "backup.tar.gz"}}],
            ["download_file", {"params": {"url": site.url("/backup"), "filename": "backup"}}],
        ]])
        self.assertEqual([r.get("resolved", "missing") for r in self.answers(1, 3)],
                         [None] * 3)
        self.assertEqual({name: read(os.path.join(env.downloads, name))
                          for name in os.listdir(env.downloads)},
                         {"padded.pdf": DOCUMENT, "backup.tar.gz": archive, "backup": archive})


class Leftovers(RealServersCase):
    def test_a_leftover_of_a_killed_program_goes_at_the_next_download_and_nothing_else(self):
        env = self.environment()
        env.vars["LD_PRELOAD"] = binary(SHIM)
        users = {"report.pdf": b"the user's own", ".tolvex-notes.part": b"not a staged name",
                 ".hidden": b"kept"}
        for name, content in users.items():
            with open(os.path.join(env.downloads, name), "wb") as f:
                f.write(content)

        release = threading.Event()
        self.addCleanup(release.set)
        first_piece = b"x" * (1 << 20)

        def stalled(request):
            def pieces():
                yield first_piece
                release.wait(60)
            return 200, {"Content-Type": "application/octet-stream",
                         "Content-Length": str(4 * len(first_piece))}, pieces()
        site.route("/stalled.bin", stalled)
        site.route("/small.bin", lambda request: (200, {}, b"small body"))

        program = self.start(env, [[["download_file", {"params": {
            "url": site.url("/stalled.bin"), "filename": "big.bin"}}]]])

        def staged():
            names = [n for n in os.listdir(env.downloads) if n not in users]
            return names if names and all(
                os.path.getsize(os.path.join(env.downloads, n)) == len(first_piece)
                for n in names) else None
        leftover = wait_until(staged, 60, what="the staged file to hold the first piece")
        self.assertEqual(len(leftover), 1)
        self.assertRegex(leftover[0], r"^\.tolvex-[0-9a-f]{16}\.part$")
        os.killpg(program.process.pid, signal.SIGKILL)
        program.process.wait(60)
        release.set()
        self.assertIn(leftover[0], os.listdir(env.downloads))

        site.clear()
        self.start(env, [[["download_file", {"params": {
            "url": site.url("/small.bin"), "filename": "second.bin"}}]]])
        self.assertEqual(self.answers(1, 1)[0].get("resolved", "missing"), None)
        self.assertEqual(sorted(os.listdir(env.downloads)), sorted([*users, "second.bin"]))
        self.assertEqual(read(os.path.join(env.downloads, "second.bin")), b"small body")
        for name, content in users.items():
            self.assertEqual(read(os.path.join(env.downloads, name)), content)


class TrustedTypes(RealServersCase):
    def test_a_page_that_enforces_trusted_types_shows_the_toasts_and_gets_the_styles(self):
        page = read(os.path.join(FIXTURES, "index.html"))
        site.route("/index.html", lambda request: (200, {
            "Content-Type": "text/html; charset=utf-8",
            "Content-Security-Policy": "require-trusted-types-for 'script'"}, page))
        env = self.environment()
        self.start(env, [
            [["download_file_by_binary", {"params": {"filename": "page.bin", "binary": [1, 2]}}]],
            [["download_file_by_binary", {"params": {"filename": "..", "binary": [1]}}]],
        ])
        done = site.wait_for_report(lambda r: r["kind"] == "done", timeout=60)
        self.assertTrue(done["refusesMarkup"], "the web view does not enforce Trusted Types")
        self.assertEqual(done["sheets"], [28])
        shown = site.wait_for_reports(lambda r: r["kind"] == "shown", 4, timeout=30)
        self.assertEqual([r["msg"] for r in sorted(shown, key=lambda r: r["order"])],
                         [START, SUCCESS, START, FAILURE])
        self.assertEqual(os.listdir(env.downloads), ["page.bin"])


if __name__ == "__main__":
    unittest.main()

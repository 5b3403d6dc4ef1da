"""The web view's own downloads (a file that a server forces on a plain navigation): one whose
engine network process dies mid-way leaves nothing in the download folder and says so, and the
program goes on to save the next one; one that the program's end cuts off leaves nothing either."""

import os
import signal
import threading
import unittest

from harness import Environment, Program, binary, wait_until
from site_fixture import display, site, setUpModule, tearDownModule  # noqa: F401

MIB = 1024 * 1024


class WebDownloads(unittest.TestCase):
    def setUp(self):
        site.clear()
        self.addCleanup(site.routes.clear)
        self.queue = []
        site.route("/next", lambda request: (
            200, {"Content-Type": "application/json"},
            b'{"url": %s}' % (b'"%s"' % self.queue.pop(0).encode() if self.queue else b"null")))
        site.route("/index.html", lambda request: (302, {"Location": "/forced.html"}, b""))

    def start_a_stalled_download(self):
        """Starts the program on a forced download that stops after its first MiB."""
        released = threading.Event()
        self.addCleanup(released.set)

        def stalled(request):
            # The first MiB, then nothing until the test ends: the download is mid-way.
            def body():
                yield b"x" * MIB
                released.wait(120)
            return 200, {"Content-Type": "application/octet-stream", "Content-Length": str(8 * MIB),
                         "Content-Disposition": 'attachment; filename="big.bin"'}, body()

        site.route("/stalled", stalled)
        env = Environment(display)
        self.addCleanup(env.cleanup)
        program = Program(binary("tolvex_e2e_downloads_site"), env).start()
        self.addCleanup(program.stop)

        self.queue.append(site.url("/stalled"))
        partial = os.path.join(env.downloads, "big.bin.wkdownload")
        wait_until(lambda: os.path.exists(partial) and os.path.getsize(partial) >= MIB, 60,
                   what="the first MiB of the web view's own download")
        return program, env

    def test_a_download_whose_network_process_dies_leaves_nothing_and_the_next_one_works(self):
        site.route("/small", lambda request: (
            200, {"Content-Type": "application/octet-stream",
                  "Content-Disposition": 'attachment; filename="small.bin"'}, b"the next one"))
        program, env = self.start_a_stalled_download()
        network = wait_until(lambda: program.group_processes("WebKitNetworkPr"),
                             20, what="the engine's network process")
        for pid in network:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: "big.bin failed, nothing of it kept" in program.stderr(), 30,
                   what="the program's word on the failed download")
        self.assertEqual(os.listdir(env.downloads), [])

        self.queue.extend([site.url("/small"), "done"])
        saved = os.path.join(env.downloads, "small.bin")
        wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) == 12, 60,
                   what="the next download")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), b"the next one")
        self.assertEqual(os.listdir(env.downloads), ["small.bin"])
        self.assertTrue(program.running())

    def test_an_end_mid_way_leaves_nothing_in_the_download_folder(self):
        program, env = self.start_a_stalled_download()
        os.kill(program.process.pid, signal.SIGTERM)
        self.assertEqual(program.wait(60), 0, program.stderr())
        self.assertEqual(os.listdir(env.downloads), [])
        self.assertIn("big.bin failed, nothing of it kept: the program ended", program.stderr())


if __name__ == "__main__":
    unittest.main()

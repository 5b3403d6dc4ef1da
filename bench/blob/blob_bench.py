"""Blob benchmark: a page-generated file of 16 MiB saved through the program's whole road (the
events script's conversion, the bridge, the decode, the file) and through Chromium's own download
handling. Prints, as medians of the runs, the time from the click to the complete file under its
final name, and the peak RSS of the process tree.

Usage: blob_bench.py <program> [--runs N]; run through run.sh.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Display, Environment, FixtureServer, Program, wait_until  # noqa: E402

PORT = 38490
SIZE = 16 * 1024 * 1024
NAME = "blob.bin"
FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu",
                  "--disable-background-networking", "--disable-component-update",
                  "--no-first-run", "--disable-sync"]


def expected_bytes():
    """The fixture page's bytes: (i * 7 + (i >> 11)) & 0xff."""
    block = bytes((j * 7) & 0xff for j in range(2048))
    return b"".join(bytes((b + k * 2048 * 7 + k) & 0xff for b in block)
                    for k in range(SIZE // 2048))


def group_rss_kib(group):
    """The summed RSS of the processes of one process group (zombies have none)."""
    members = subprocess.run(["pgrep", "-g", str(group)], capture_output=True, text=True).stdout
    total = 0
    for pid in members.split():
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            continue
    return total


class PeakSampler:
    """Samples the RSS of a process group every 10 ms until stopped; keeps the highest sum."""

    def __init__(self, group):
        self.group = group
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(0.01):
            self.peak = max(self.peak, group_rss_kib(self.group))

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def complete_file(folder):
    """The saved file once it is there under its final name with all its bytes."""
    path = os.path.join(folder, NAME)
    try:
        return path if os.stat(path).st_size == SIZE else None
    except FileNotFoundError:
        return None


def staged_appeared(folder):
    """True once any file, hidden or final, is in the folder: the host has begun writing."""
    return bool(os.listdir(folder))


def measure(server, start, folder, expected):
    """Starts one browser with `start()` (returns the process group), clicks, waits for the file.

    Returns (seconds from click to complete file, seconds from click to the first file in the
    folder, peak RSS KiB of the tree, RSS KiB of the tree with the page loaded)."""
    server.clear()
    group, stop = start()
    sampler = PeakSampler(group)
    try:
        server.wait_for_report(kind="ready", timeout=60)
        loaded = group_rss_kib(group)
        clicked = server.wait_for_report(kind="clicked", timeout=60)["at"] / 1000.0
        first = wait_until(lambda: staged_appeared(folder) and time.time(), 120, interval=0.002,
                           what="the first file in the download folder")
        path = wait_until(lambda: complete_file(folder), 120, interval=0.002,
                          what="the complete file")
        done = time.time()
        peak = sampler.stop()
    finally:
        sampler.stop()
        stop()
    with open(path, "rb") as f:
        if f.read() != expected:
            raise SystemExit(f"{path}: the saved bytes differ from the page's")
    return done - clicked, first - clicked, peak, loaded


def ours(program_path, display, server, expected):
    env = Environment(display)
    try:
        program = Program(program_path, env)

        def start():
            program.start()
            return program.process.pid, program.stop
        return measure(server, start, env.downloads, expected)
    finally:
        env.cleanup()


def chromium(server, expected):
    env = Environment()
    try:
        profile = os.path.join(env.root, "profile")
        os.makedirs(os.path.join(profile, "Default"))
        with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
            json.dump({"download": {"default_directory": env.downloads,
                                    "prompt_for_download": False}}, f)

        def start():
            process = subprocess.Popen(
                ["/usr/bin/chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}",
                 server.url(f"/index.html?size={SIZE}")],
                env=env.vars, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)

            def stop():
                process.terminate()
                try:
                    process.wait(15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            return process.pid, stop
        return measure(server, start, env.downloads, expected)
    finally:
        env.cleanup()


def probe(program_path, display, server):
    """The page's own share, measured in the program's engine: read, array, JSON text."""
    env = Environment(display)
    program = Program(program_path, env)
    server.clear()
    try:
        # The start address is compiled in: a redirect turns it into the probe.
        server.route("/index.html", lambda request: (
            302, {"Location": f"/probe.html?size={SIZE}&probe=1"}, b""))
        program.start()
        return server.wait_for_report(kind="probe", timeout=120)
    finally:
        server.routes.pop("/index.html", None)
        program.stop()
        env.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()

    expected = expected_bytes()
    with Display() as display, FixtureServer(PORT, FIXTURES) as server:
        with open(os.path.join(FIXTURES, "index.html"), "rb") as f:
            page = f.read()
        server.route("/probe.html", lambda request: (200, {"Content-Type": "text/html"}, page))
        figures = {"program": [], "chromium": []}
        for _ in range(options.runs):
            figures["program"].append(ours(options.program, display, server, expected))
            figures["chromium"].append(chromium(server, expected))
        page_share = probe(options.program, display, server)

    print(f"blob of {SIZE // (1024 * 1024)} MiB, click to complete file, medians of "
          f"{options.runs} runs")
    print(f"  {'':10} {'click->file':>12} {'click->first file on disk':>27} "
          f"{'peak RSS (tree)':>17} {'RSS loaded':>12}")
    for name, runs in figures.items():
        total, first, peak, loaded = (statistics.median(r[i] for r in runs) for i in range(4))
        print(f"  {name:10} {total * 1000:9.0f} ms {first * 1000:24.0f} ms "
              f"{peak / 1024:14.0f} MB {loaded / 1024:9.0f} MB")
    print("  the page's share in the program's engine (one run): "
          f"read {page_share['read_ms']:.0f} ms, array of numbers {page_share['array_ms']:.0f} ms, "
          f"JSON text {page_share['json_ms']:.0f} ms ({page_share['json_bytes'] / 1e6:.1f} MB)")


if __name__ == "__main__":
    main()

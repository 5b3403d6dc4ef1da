"""Blob benchmark: a page-generated file saved through the program's whole road (the events script,
the host's page-file scheme, the file) and through Chromium's own download handling, for each size
asked for. Prints, as medians of the runs: the time from the click to the complete file under its
final name, the peak RSS growth of the process tree over the page loaded (and that growth over the
file's size), the longest stretch in which the host's main thread was busy, and the longest time
that the page's thread went without running a timer.

The main thread counts as busy in a 5 ms sample when it was running or waiting for a processor or
the disk at the sample's end, or ran for half of the sample (/proc/<pid>/task/<pid>/stat and
schedstat); a stretch is a run of busy samples. A thread idle in its event loop sleeps. Chromium's main-thread figure is left out: its UI thread is another process's.

Usage: blob_bench.py <program> [--runs N] [--sizes 16M,100M,1G]; run through run.sh.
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
from harness import (Display, Environment, FixtureServer, Program, TimeoutExpired,  # noqa: E402
                     wait_until)

PORT = 38490
NAME = "blob.bin"
FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu",
                  "--disable-background-networking", "--disable-component-update",
                  "--no-first-run", "--disable-sync"]
UNITS = {"K": 1024, "M": 1024 ** 2, "G": 1024 ** 3}
SAMPLE = 0.005
BUSY_SHARE = 0.5


def parse_size(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def same_as_page(path, size):
    """Whether the file holds the fixture page's bytes, (i * 7 + (i >> 11)) & 0xff, compared block
    by block so that a large file is never held whole."""
    base = bytes((j * 7) & 0xff for j in range(2048))
    shifted = [bytes((b + s) & 0xff for b in range(256)) for s in range(256)]
    with open(path, "rb") as f:
        for k in range(size // 2048):
            if f.read(2048) != base.translate(shifted[(k * (2048 * 7 + 1)) & 0xff]):
                return False
        return f.read() == b""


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


class Sampler:
    """Samples the RSS of a process group every 10 ms and, for `main_thread`, its busy stretches
    every 5 ms, until stopped; keeps the peak RSS and the longest busy stretch."""

    def __init__(self, group, main_thread=None):
        self.group = group
        self.main_thread = main_thread
        self.peak = 0
        self.longest_busy = 0.0
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._rss, daemon=True)]
        if main_thread:
            self._threads.append(threading.Thread(target=self._busy, daemon=True))
        for thread in self._threads:
            thread.start()

    def _rss(self):
        while not self._stop.wait(0.01):
            self.peak = max(self.peak, group_rss_kib(self.group))

    def _busy(self):
        task = f"/proc/{self.main_thread}/task/{self.main_thread}"
        previous = None
        stretch_start = None
        while not self._stop.wait(SAMPLE):
            try:
                with open(f"{task}/schedstat") as f:
                    ran = int(f.read().split()[0])
                with open(f"{task}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                return
            now = time.monotonic()
            if previous is not None:
                share = (ran - previous[1]) / 1e9 / (now - previous[0])
                busy = state in ("R", "D") or share >= BUSY_SHARE
                if busy:
                    stretch_start = stretch_start or previous[0]
                    self.longest_busy = max(self.longest_busy, now - stretch_start)
                else:
                    stretch_start = None
            previous = (now, ran)

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join()


def complete_file(folder, size):
    """The saved file once it is there under its final name with all its bytes."""
    path = os.path.join(folder, NAME)
    try:
        return path if os.stat(path).st_size == size else None
    except FileNotFoundError:
        return None


def measure(server, start, folder, size, with_main_thread):
    """Starts one browser with `start()` (returns the process group), clicks, waits for the file.

    Returns (seconds from click to complete file, peak RSS growth KiB of the tree over the page
    loaded, longest busy stretch of the main thread in seconds or None, longest page-thread gap in
    ms)."""
    server.clear()
    group, stop = start()
    sampler = None
    try:
        server.wait_for_report(kind="ready", timeout=180)
        loaded = group_rss_kib(group)
        sampler = Sampler(group, group if with_main_thread else None)
        clicked = server.wait_for_report(kind="clicked", timeout=60)["at"] / 1000.0
        path = wait_until(lambda: complete_file(folder, size), 600, interval=0.002,
                          what="the complete file")
        done = time.time()
        sampler.stop()
        thread = server.wait_for_report(lambda r: r["kind"] == "thread" and r["at"] / 1000 > done,
                                        timeout=30)
    finally:
        if sampler:
            sampler.stop()
        stop()
    if not same_as_page(path, size):
        raise SystemExit(f"{path}: the saved bytes differ from the page's")
    leftovers = sorted(set(os.listdir(folder)) - {NAME})
    if leftovers:
        raise SystemExit(f"more than one copy of one click: {leftovers}")
    busy = sampler.longest_busy if with_main_thread else None
    return done - clicked, sampler.peak - loaded, busy, thread["longest_ms"]


def ours(program_path, display, server, size):
    env = Environment(display)
    try:
        program = Program(program_path, env)

        def start():
            # The start address is compiled in: a redirect gives it the size.
            server.route("/index.html", lambda request: (
                302, {"Location": f"/page.html?size={size}"}, b""))
            program.start()
            return program.process.pid, program.stop
        return measure(server, start, env.downloads, size, True)
    finally:
        env.cleanup()


def chromium(server, size):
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
                 server.url(f"/page.html?size={size}")],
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
        return measure(server, start, env.downloads, size, False)
    finally:
        env.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="16M,100M,1G")
    options = parser.parse_args()

    with open(os.path.join(FIXTURES, "index.html"), "rb") as f:
        page = f.read()
    print(f"page-generated blob, click to complete file; medians of {options.runs} runs "
          "(one run of 1 GiB and more)")
    print(f"  {'size':>6} {'':9} {'click->file':>12} {'RSS growth':>11} {'growth/size':>12} "
          f"{'main thread busy':>17} {'page thread blocked':>20}")
    with Display() as display, FixtureServer(PORT, FIXTURES) as server:
        server.route("/page.html", lambda request: (200, {"Content-Type": "text/html"}, page))
        for size_text in options.sizes.split(","):
            size = parse_size(size_text)
            runs = 1 if size >= UNITS["G"] else options.runs
            # Each browser's line is printed as soon as its runs end, and a browser that does not
            # finish a run is reported as such: the other's figures still count.
            for name, run in (("program", lambda: ours(options.program, display, server, size)),
                              ("chromium", lambda: chromium(server, size))):
                try:
                    results = [run() for _ in range(runs)]
                except TimeoutExpired as error:
                    print(f"  {size_text:>6} {name:9} did not finish: {error}", flush=True)
                    continue
                total, growth, busy, blocked = (
                    statistics.median(r[i] for r in results) if results[0][i] is not None
                    else None for i in range(4))
                busy_text = f"{busy * 1000:14.0f} ms" if busy is not None else f"{'-':>17}"
                print(f"  {size_text:>6} {name:9} {total * 1000:9.0f} ms {growth / 1024:8.0f} MB "
                      f"{growth * 1024 / size:11.2f}x {busy_text} {blocked:17.0f} ms",
                      flush=True)

if __name__ == "__main__":
    main()

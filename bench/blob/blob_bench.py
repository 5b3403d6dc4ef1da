"""Blob benchmark: page-generated files saved through the program's whole road (the events script,
the host's page-file scheme, the file) and through Chromium's own download handling, for each case
asked for. A case is a size with an optional kind: "16M" (a blob), "50x20M" (50 blobs clicked in one
turn), "data:200M" (a Base64 data address), "busy:4K" (a blob, the page's thread held for 12 s right
after the click) and "revoke:512M" (a blob that the page revokes and drops once it is saved).
Prints, as medians of the runs: the time from the click to the last complete file under its final
name, the peak RSS growth of the process tree over the page ready to click (and that growth over the
files' size), the longest stretch in which the host's main thread was busy, the longest time that
the page's thread went without running a timer, the longest time that the program's tray menu took
to answer a D-Bus call (GetLayout, from outside the process: a main thread blocked in a copy uses
no processor but answers nothing), the number of files each click left, and how far the tree's
RSS is above where it was before, once the files are saved (given up to 30 s to come back within
64 MiB; for revoke, before the file was made).

The main thread counts as busy in a 5 ms sample when it was running or waiting for a processor or
the disk at the sample's end, or ran for half of the sample (/proc/<pid>/task/<pid>/stat and
schedstat); a stretch is a run of busy samples. A thread idle in its event loop sleeps. Chromium's
main-thread and tray figures are left out: its UI thread is another process's, and it has no tray.

Usage: blob_bench.py <program> [--runs N] [--cases 16M,100M,1G] [--browsers program,chromium];
run through run.sh.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import (Display, Environment, FixtureServer, Program, TimeoutExpired,  # noqa: E402
                     wait_until)

PORT = 38490
FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
WATCHER = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e", "tray",
                       "sni_watcher.py")
CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu",
                  "--disable-background-networking", "--disable-component-update",
                  "--no-first-run", "--disable-sync"]
UNITS = {"K": 1024, "M": 1024 ** 2, "G": 1024 ** 3}
SAMPLE = 0.005
BUSY_SHARE = 0.5
BUSY_MS = 12000
TRAY_EVERY = 0.02
MEMORY_SLACK_KIB = 64 * 1024
MEMORY_WAIT = 30
# How long the folder is watched after the last file is complete, for a second copy of a click.
SECOND_COPY_WAIT = 5


def parse_size(text):
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


class Case:
    """One case of the command line: kind, size of each file, number of files (clicks)."""

    def __init__(self, text):
        self.text = text
        self.kind, _, rest = text.rpartition(":")
        self.kind = self.kind or "blob"
        count, _, size = rest.rpartition("x")
        self.count = int(count) if count else 1
        self.size = parse_size(size)
        self.names = ["blob.bin"] if self.count == 1 else [f"blob-{i}.bin"
                                                           for i in range(self.count)]

    def query(self):
        query = f"kind={self.kind}&size={self.size}&count={self.count}"
        return query + (f"&busy={BUSY_MS}" if self.kind == "busy" else "")


def same_as_page(path, size):
    """Whether the file holds the fixture page's bytes, (i * 7 + (i >> 11)) & 0xff, compared block
    by block so that a large file is never held whole."""
    base = bytes((j * 7) & 0xff for j in range(2048))
    shifted = [bytes((b + s) & 0xff for b in range(256)) for s in range(256)]
    with open(path, "rb") as f:
        for k in range(size // 2048):
            if f.read(2048) != base.translate(shifted[(k * (2048 * 7 + 1)) & 0xff]):
                return False
        tail = size % 2048
        expected = base[:tail].translate(shifted[((size // 2048) * (2048 * 7 + 1)) & 0xff])
        return f.read() == expected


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


class TrayProbe:
    """Calls the program's tray menu (com.canonical.dbusmenu GetLayout) every 20 ms, one call at a
    time, and keeps the longest time a call took to be answered."""

    def __init__(self, pid):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.name, item = wait_until(lambda: self._item_of(pid), 30, what="the tray item")
        self.menu = item + "/Menu"
        self.longest = 0.0
        self._stop = threading.Event()
        self._thread = None

    def _call(self, name, path, interface, method, args, timeout_ms=30000):
        return self.bus.call_sync(name, path, interface, method, args, None,
                                  Gio.DBusCallFlags.NONE, timeout_ms, None).unpack()

    def _item_of(self, pid):
        items = self._call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                 "RegisteredStatusNotifierItems")))[0]
        for item in items:
            name, path = item.split("/", 1)
            try:
                owner = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                   GLib.Variant("(s)", (name,)))[0]
            except GLib.Error:
                continue
            if owner == pid:
                return name, "/" + path
        return None

    def start(self):
        self._thread = threading.Thread(target=self._probe, daemon=True)
        self._thread.start()

    def _probe(self):
        while not self._stop.wait(TRAY_EVERY):
            began = time.monotonic()
            self._call(self.name, self.menu, "com.canonical.dbusmenu", "GetLayout",
                       GLib.Variant("(iias)", (0, -1, ["label"])))
            self.longest = max(self.longest, time.monotonic() - began)

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join()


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


def complete_files(folder, case):
    """The saved files' paths once every one is there under its final name with all its bytes."""
    paths = [os.path.join(folder, name) for name in case.names]
    try:
        return paths if all(os.stat(p).st_size == case.size for p in paths) else None
    except FileNotFoundError:
        return None


def files_per_click(folder, case):
    """How many files each click left: its name and the numbered names of further copies."""
    present = os.listdir(folder)
    counts = []
    for name in case.names:
        stem, dot, extension = name.rpartition(".")
        copy = re.compile(re.escape(stem) + r"(-\d+)?" + re.escape(dot + extension) +
                          r"(\.wkdownload)?$")
        counts.append(sum(1 for entry in present if copy.match(entry)))
    return counts


class Stages:
    """Holds the page at /go until the benchmark has taken its figure for that stage."""

    def __init__(self, server):
        self.reached = {}
        self.released = {}
        server.route("/go", self._hold)

    def _hold(self, request):
        stage = request.path.partition("stage=")[2]
        self.reached.setdefault(stage, threading.Event()).set()
        self.released.setdefault(stage, threading.Event()).wait(600)
        return 204, {}, b""

    def wait(self, stage, timeout):
        if not self.reached.setdefault(stage, threading.Event()).wait(timeout):
            raise TimeoutExpired(f"the page did not reach {stage} within {timeout} s")

    def release(self, stage):
        self.released.setdefault(stage, threading.Event()).set()


def measure(server, start, folder, case, ours):
    """Starts one browser with `start()` (returns the process group), clicks, waits for the files.

    Returns (seconds from click to the last complete file, peak RSS growth KiB of the tree over the
    page ready, longest busy stretch of the main thread in seconds or None, longest page-thread gap
    in ms, longest tray call in seconds or None, files of each click, RSS KiB above before)."""
    server.clear()
    stages = Stages(server)
    group, stop = start()
    sampler = None
    tray = None
    try:
        stages.wait("loaded", 180)
        loaded = group_rss_kib(group)
        stages.release("loaded")
        stages.wait("ready", 600)
        ready = group_rss_kib(group)
        before = loaded if case.kind == "revoke" else ready
        if ours:
            tray = TrayProbe(group)
            tray.start()
        sampler = Sampler(group, group if ours else None)
        stages.release("ready")
        clicked = server.wait_for_report(kind="clicked", timeout=120)["at"] / 1000.0
        paths = wait_until(lambda: complete_files(folder, case), 900, interval=0.002,
                           what="the complete files")
        done = time.time()
        sampler.stop()
        if tray:
            tray.stop()
        thread = server.wait_for_report(lambda r: r["kind"] == "thread" and r["at"] / 1000 > done,
                                        timeout=30)
        # The figure is taken again until it is within the slack or the wait is over.
        deadline = time.monotonic() + MEMORY_WAIT
        above = group_rss_kib(group) - before
        while above > MEMORY_SLACK_KIB and time.monotonic() < deadline:
            time.sleep(0.5)
            above = min(above, group_rss_kib(group) - before)
        time.sleep(max(0.0, SECOND_COPY_WAIT - (time.time() - done)))
        counts = files_per_click(folder, case)
    finally:
        for stage in ("loaded", "ready"):
            stages.release(stage)
        if sampler:
            sampler.stop()
        if tray:
            tray.stop()
        stop()
    for path in paths:
        if not same_as_page(path, case.size):
            raise SystemExit(f"{path}: the saved bytes differ from the page's")
    busy = sampler.longest_busy if ours else None
    return (done - clicked, sampler.peak - ready, busy, thread["longest_ms"],
            tray.longest if tray else None, counts, above)


def ours(program_path, display, server, case):
    env = Environment(display)
    try:
        program = Program(program_path, env)

        def start():
            # The start address is compiled in: a redirect gives it the case.
            server.route("/index.html", lambda request: (
                302, {"Location": f"/page.html?{case.query()}"}, b""))
            program.start()
            return program.process.pid, program.stop
        return measure(server, start, env.downloads, case, True)
    finally:
        env.cleanup()


def chromium(server, case):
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
                 server.url(f"/page.html?{case.query()}")],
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
        return measure(server, start, env.downloads, case, False)
    finally:
        env.cleanup()


def line(case, name, results):
    """One printed line: medians of the runs' figures."""
    def median(i, scale=1.0):
        values = [r[i] for r in results if r[i] is not None]
        return statistics.median(values) * scale if values else None

    def shown(value, unit, width=8):
        return f"{value:{width}.0f} {unit}" if value is not None else f"{'-':>{width + 3}}"
    total_size = case.size * case.count
    growth = median(1)
    counts = sorted({count for r in results for count in r[5]})
    return (f"  {case.text:>12} {name:9} {shown(median(0, 1000), 'ms')} "
            f"{shown(growth / 1024, 'MB')} {growth * 1024 / total_size:8.2f}x "
            f"{shown(median(2, 1000), 'ms')} {shown(median(3), 'ms')} "
            f"{shown(median(4, 1000), 'ms')} {','.join(map(str, counts)):>9} "
            f"{shown(median(6) / 1024, 'MB')}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cases", default="16M,100M,1G")
    parser.add_argument("--browsers", default="program,chromium")
    options = parser.parse_args()

    with open(os.path.join(FIXTURES, "index.html"), "rb") as f:
        page = f.read()
    print(f"page-generated files, click to complete files; medians of {options.runs} runs "
          "(one run of 1 GiB and more)")
    print(f"  {'case':>12} {'':9} {'click->file':>11} {'RSS growth':>11} {'growth':>9} "
          f"{'main busy':>11} {'page blocked':>12} {'tray call':>11} {'files/click':>11} "
          f"{'RSS after':>11}")
    watcher = subprocess.Popen(["/usr/bin/python3", WATCHER], stdout=subprocess.PIPE, text=True)
    try:
        if watcher.stdout.readline().strip() != "ready":
            raise SystemExit("the StatusNotifierWatcher did not start")
        with Display() as display, FixtureServer(PORT, FIXTURES) as server:
            server.route("/page.html",
                         lambda request: (200, {"Content-Type": "text/html"}, page))
            for case in map(Case, options.cases.split(",")):
                runs = 1 if case.size * case.count >= UNITS["G"] else options.runs
                browsers = {"program": lambda: ours(options.program, display, server, case),
                            "chromium": lambda: chromium(server, case)}
                # Each browser's line is printed as soon as its runs end, and a browser that does
                # not finish a run is reported as such: the other's figures still count.
                for name in options.browsers.split(","):
                    try:
                        results = [browsers[name]() for _ in range(runs)]
                    except TimeoutExpired as error:
                        print(f"  {case.text:>12} {name:9} did not finish: {error}", flush=True)
                        continue
                    print(line(case, name, results), flush=True)
    finally:
        watcher.terminate()
        watcher.wait(10)


if __name__ == "__main__":
    main()

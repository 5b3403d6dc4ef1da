#!/usr/bin/python3
"""Start-up benchmark: the program side by side with MiniBrowser (the bare WebKitGTK engine).

For each renderer setting, both programs open the same fixture page on 127.0.0.1, each run in a
fresh X server with a fresh profile (caches warmed once beforehand), and the median of the runs is
printed for: exec -> DOMContentLoaded (the page reports it to the fixture server), the summed PSS
and RSS of the process tree once the page has loaded and settled, and the CPU the tree uses while
the loaded page sits idle, in percent of one core.

Usage: startup_bench.py PROGRAM [--runs N]   (PROGRAM is the tolvex-bench-startup binary)
"""

import argparse
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PORT = 38090  # the address compiled into tolvex-bench-startup
PAGE = f"http://127.0.0.1:{PORT}/index.html"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
SETTLE_SECONDS = 2.0
IDLE_SECONDS = 5.0
EVENT_TIMEOUT_SECONDS = 30.0
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")

# WEBKIT_DISABLE_DMABUF_RENDERER=0 keeps WebKit's default and also stops the program's own choice,
# which only acts when the variable is unset.
SETTINGS = [
    ("default renderer", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
    ("DMA-BUF renderer off", {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}),
    (
        "compositing off (acceleration never)",
        {"WEBKIT_DISABLE_DMABUF_RENDERER": "0", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER": "0", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"},
    ),
    ("as shipped vs lean MiniBrowser", {}, {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}),
]


def write_fixture(folder):
    """A page of about 180 KB, taller than the window, that reports DOMContentLoaded and load."""
    paragraphs = []
    for i in range(600):
        words = " ".join(f"word{(i * 7 + k) % 97}" for k in range(40))
        paragraphs.append(f"<p id=\"p{i}\">Paragraph {i}: {words}.</p>")
    rows = "".join(f"<tr><td>{i}</td><td>{i * i}</td><td>row {i}</td></tr>" for i in range(300))
    page = f"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Start-up fixture</title>
<style>body {{ font-family: sans-serif; margin: 0 auto; max-width: 900px; }} td {{ padding: 2px 8px; }}</style>
<script>
  const report = (event) => fetch('/report?event=' + event, {{ method: 'POST' }});
  document.addEventListener('DOMContentLoaded', () => report('dcl'));
  window.addEventListener('load', () => report('load'));
</script></head>
<body><h1>Start-up fixture</h1>{''.join(paragraphs)}<table>{rows}</table></body></html>
"""
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as out:
        out.write(page)
    return len(page.encode())


class FixtureServer:
    """Serves the fixture folder and notes when each page report arrives (monotonic clock)."""

    def __init__(self, folder):
        self._events = {}
        self._changed = threading.Condition()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def do_POST(self):
                arrived = time.monotonic()
                event = self.path.partition("event=")[2]
                with server._changed:
                    server._events.setdefault(event, arrived)
                    server._changed.notify_all()
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()

    def reset(self):
        with self._changed:
            self._events.clear()

    def wait_for(self, event):
        with self._changed:
            if not self._changed.wait_for(lambda: event in self._events, EVENT_TIMEOUT_SECONDS):
                raise TimeoutError(f"the page did not report {event}")
            return self._events[event]

    def close(self):
        self._httpd.shutdown()


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display_number:
        display = display_number.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{display}"


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rpartition(")")[2].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def memory_kib(pids):
    pss = rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rpartition(")")[2].split()
            ticks[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    except ProcessLookupError:
        pass
    try:  # helpers that outlived their parent
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_once(server, command, extra_env, cache_dir, scratch):
    """One measured start in a fresh X server and profile; returns (dcl s, pss KiB, rss KiB, cpu %)."""
    home = tempfile.mkdtemp(dir=scratch)
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    xvfb, display = start_xvfb()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "DBUS_SESSION_BUS_ADDRESS": os.environ.get("DBUS_SESSION_BUS_ADDRESS", "disabled:"),
        "DISPLAY": display,
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": cache_dir,
        "XDG_RUNTIME_DIR": runtime,
        "GSETTINGS_BACKEND": "memory",
        "GTK_IM_MODULE": "none",
        "NO_AT_BRIDGE": "1",
        "LANG": "C.UTF-8",
    }
    os.makedirs(env["XDG_DATA_HOME"])
    env.update(extra_env)
    server.reset()
    try:
        started = time.monotonic()
        program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            dcl = server.wait_for("dcl") - started
            server.wait_for("load")
            time.sleep(SETTLE_SECONDS)
            pids = process_tree(program.pid)
            pss, rss = memory_kib(pids)
            before, idle_start = cpu_ticks(pids), time.monotonic()
            time.sleep(IDLE_SECONDS)
            after, idle_end = cpu_ticks(pids), time.monotonic()
            used = sum(after[pid] - before[pid] for pid in after if pid in before)
            cpu = 100.0 * used / TICKS_PER_SECOND / (idle_end - idle_start)
            return dcl, pss, rss, cpu
        finally:
            stop(program)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the tolvex-bench-startup binary")
    parser.add_argument("--runs", type=int, default=5, help="measured runs per program and setting")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="tolvex-bench-startup-")
    fixture = os.path.join(scratch, "fixture")
    os.mkdir(fixture)
    size = write_fixture(fixture)
    server = FixtureServer(fixture)
    programs = [("tolvex", [os.path.abspath(args.program)]), ("MiniBrowser", [MINIBROWSER, PAGE])]
    caches = {name: os.path.join(scratch, f"cache-{name}") for name, _ in programs}

    print(f"fixture page {size // 1024} KB; {args.runs} runs per program and setting, medians; "
          f"fresh X server and profile per run, caches warmed by one discarded run; "
          f"settle {SETTLE_SECONDS:.0f} s, idle window {IDLE_SECONDS:.0f} s")
    try:
        for name, command in programs:
            run_once(server, command, {}, caches[name], scratch)
        for setting, tolvex_env, minibrowser_env in SETTINGS:
            samples = {name: [] for name, _ in programs}
            envs = {"tolvex": tolvex_env, "MiniBrowser": minibrowser_env}
            for _ in range(args.runs):  # alternate, so that drift of the machine hits both alike
                for name, command in programs:
                    samples[name].append(run_once(server, command, envs[name], caches[name], scratch))
            medians = {name: [statistics.median(s[i] for s in runs) for i in range(4)]
                       for name, runs in samples.items()}
            print(f"\n{setting}")
            print(f"  {'':12} {'DOMContentLoaded':>17} {'PSS':>9} {'RSS':>9} {'idle CPU':>9}")
            for name, (dcl, pss, rss, cpu) in medians.items():
                print(f"  {name:12} {dcl * 1000:14.0f} ms {pss / 1024:6.0f} MB {rss / 1024:6.0f} MB "
                      f"{cpu:7.1f} %")
            ours, base = medians["tolvex"], medians["MiniBrowser"]
            print(f"  {'ratio':12} {ours[0] / base[0]:17.3f} {ours[1] / base[1]:9.3f} "
                  f"{ours[2] / base[2]:9.3f}")
            sys.stdout.flush()
    finally:
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

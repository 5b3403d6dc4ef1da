"""Bridge benchmark: page API calls through the program's whole road (page API, bridge, host,
answer) beside a raw probe of the same road that has nothing of the program in it (raw_probe.c).
Both run the same page on the same display, in turns, one run of each per round. Prints, as medians
of the rounds, the time of one call awaited at a time and of a flood of calls made in one turn (an
unknown command that the host answers at once) for both and their ratio, and the time until the
program refuses an open() of an address far too long to launch, with the time until a cheap call
made right after it is answered (how long the host's main loop was held).

Usage: bridge_bench.py <program> [--runs N] [--calls N] [--sequential N] [--open-bytes N] [--port P];
run through run.sh (--port only to measure another build's program on its own compiled-in address).
"""

import argparse
import json
import os
import statistics
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Display, Environment, FixtureServer, Program  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")


def measure(path, args, env, server):
    """Starts `path` (on `args`), returns the page's report and ends it."""
    server.clear()
    program = Program(path, env, args).start()
    try:
        return server.wait_for_report(kind="bench", timeout=600)
    finally:
        program.stop()


def ratio_line(label, unit, scale, ours, probe):
    ours_median, probe_median = statistics.median(ours), statistics.median(probe)
    runs = lambda values: ", ".join(f"{v * scale:.0f}" for v in values)  # noqa: E731
    return (f"{label}: program {ours_median * scale:.0f} {unit}, raw probe "
            f"{probe_median * scale:.0f} {unit}, ratio {ours_median / probe_median:.2f} "
            f"(program: {runs(ours)}; probe: {runs(probe)})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--sequential", type=int, default=1000)
    parser.add_argument("--open-bytes", type=int, default=100_000_000)
    parser.add_argument("--port", type=int, default=38091)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    probe = os.path.join(os.path.dirname(program), "tolvex-bench-bridge-probe")

    plans = {}

    def plan(request):
        query = urllib.parse.urlsplit(request.path).query
        return 200, {"Content-Type": "application/json"}, json.dumps(plans[query]).encode()

    results = {"program": [], "probe": []}
    with Display(window_manager=False) as display, \
            FixtureServer(options.port, FIXTURES) as server:
        server.route("/plan", plan)
        env = Environment(display)
        env.install_fake_browser()
        try:
            for round_ in range(options.runs):
                common = {"calls": options.calls, "sequential": options.sequential}
                plans[""] = {**common, "openBytes": options.open_bytes if round_ == 0 else 0}
                plans["probe"] = {**common, "openBytes": 0}
                results["program"].append(measure(program, [], env, server))
                results["probe"].append(measure(probe, [server.url("/index.html?probe")], env,
                                                server))
        finally:
            env.cleanup()
    ours, raw = results["program"], results["probe"]
    print(ratio_line(f"one call awaited at a time ({options.sequential} in turn)", "µs a call",
                     1000 / options.sequential, [r["sequentialMs"] for r in ours],
                     [r["sequentialMs"] for r in raw]))
    print(ratio_line(f"flood of {options.calls} calls in one turn", "ms", 1,
                     [r["floodMs"] for r in ours], [r["floodMs"] for r in raw]))
    print(f"answers: program {ours[0]['answer']!r}, probe {raw[0]['answer']!r}")
    opened = ours[0]["opened"]
    print(f"open() of {options.open_bytes} bytes: answered in {opened['ms']:.0f} ms "
          f"({opened['outcome'][:70]}); a call behind it in {opened['behindMs']:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Bridge benchmark: the round trip of page API calls through the program's whole road (page API,
bridge, host, answer). Prints, as medians of the runs, the time a page waits for a flood of calls
that the host answers at once, and the time until an open() of an address far too long to launch
is refused, with the time until a cheap call made right after it is answered (how long the host's
main loop was held).

Usage: bridge_bench.py <program> [--runs N] [--calls N] [--open-bytes N] [--port P]; run through
run.sh (--port only to measure another build's program on its own compiled-in address).
"""

import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Display, Environment, FixtureServer, Program  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--open-bytes", type=int, default=100_000_000)
    parser.add_argument("--port", type=int, default=38091)
    options = parser.parse_args()

    plan = json.dumps({"runs": options.runs, "calls": options.calls,
                       "openBytes": options.open_bytes}).encode()
    with Display(window_manager=False) as display, \
            FixtureServer(options.port, FIXTURES) as server:
        server.route("/plan", lambda request: (200, {"Content-Type": "application/json"}, plan))
        env = Environment(display)
        env.install_fake_browser()
        program = Program(os.path.abspath(options.program), env).start()
        try:
            result = server.wait_for_report(kind="bench", timeout=600)
        finally:
            program.stop()
            env.cleanup()
    floods = result["floods"]
    print(f"flood of {options.calls} calls: median {statistics.median(floods):.0f} ms "
          f"(runs: {', '.join(f'{ms:.0f}' for ms in floods)})")
    opened = result["open"]
    print(f"open() of {options.open_bytes} bytes: answered in {opened['ms']:.0f} ms "
          f"({opened['outcome'][:70]}); a call behind it in {opened['behindMs']:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())

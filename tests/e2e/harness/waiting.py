"""Waiting for conditions, never for a fixed time."""

import os
import time


class TimeoutExpired(AssertionError):
    """A condition did not come true in time; fails the test that waited."""


def wait_until(condition, timeout=60.0, interval=0.05, what="condition", seen=None):
    """Polls `condition()` until it returns a true value and returns that value.

    `timeout` is a ceiling for a loaded machine, not the time a quiet one needs. When it passes
    first, TimeoutExpired names `what`, what was last seen (`seen()` when given, else the
    condition's last value if it says more than false) and the machine's load, so that a failure
    under load reads differently from a failure of the program. An error the condition raises
    goes up with a note of what was being waited for.
    """
    start = time.monotonic()
    while True:
        try:
            value = condition()
        except Exception as error:
            error.add_note(f"while waiting for {what} ({_waited(start)})")
            raise
        if value:
            return value
        if time.monotonic() - start >= timeout:
            last = seen() if seen else (value if value not in (None, False, "", [], {}) else None)
            saw = f"; last seen: {last!r}" if last is not None else ""
            raise TimeoutExpired(f"timed out after {timeout:g} s waiting for {what}{saw} "
                                 f"({_load()})")
        time.sleep(interval)


def _waited(start):
    return f"after {time.monotonic() - start:.1f} s; {_load()}"


def _load():
    one, five, _ = os.getloadavg()
    return f"load average {one:.1f}, {five:.1f} on {len(os.sched_getaffinity(0))} cores"

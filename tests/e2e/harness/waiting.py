"""Waiting for conditions, never for a fixed time."""

import time


class TimeoutExpired(AssertionError):
    """A condition did not come true in time; fails the test that waited."""


def wait_until(condition, timeout=15.0, interval=0.05, what="condition"):
    """Polls `condition()` until it returns a true value and returns that value.

    Raises TimeoutExpired naming `what` when `timeout` seconds pass first.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutExpired(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)

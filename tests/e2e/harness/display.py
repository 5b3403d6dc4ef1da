"""An X display for the program: Xvfb on a display number it picks itself, optionally openbox."""

import os
import select
import subprocess

from .waiting import wait_until


class Display:
    """Xvfb at 1280x1024x24 on a free display (-displayfd: no races between parallel suites).

    With `window_manager=True` openbox runs on it, for tests of full screen, minimize or focus,
    which need a window manager. Use as a context manager, or start() and stop().
    """

    def __init__(self, window_manager=False, size="1280x1024x24"):
        self.window_manager = window_manager
        self.size = size
        self.name = None
        self._xvfb = None
        self._wm = None

    def start(self, timeout=60.0):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([pipe], [], [], timeout)
                chunk = pipe.read(16) if ready else b""
                if not chunk:
                    self.stop()
                    raise RuntimeError("Xvfb did not report a display number")
                number += chunk
        self.name = ":" + number.decode().strip()
        if self.window_manager:
            self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.environ(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(self._wm_ready, timeout, what="openbox to manage the display")
        return self

    def environ(self):
        """The process environment with DISPLAY pointing here (for tools such as xdotool)."""
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def run(self, *args, check=True):
        """Runs an X tool (xdotool, xprop, xwininfo…) on this display and returns its stdout."""
        done = subprocess.run(list(args), env=self.environ(), capture_output=True, text=True,
                              timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args[0]} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def _wm_ready(self):
        out = self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        return "window id" in out

    def stop(self):
        for process in (self._wm, self._xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._wm = self._xvfb = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class MapWatcher:
    """Records what windows the display maps while it runs (xev on the root window).

    Start it before the program; `mapped()` stops it and tells whether any window was mapped (or
    reparented by the window manager) in the meantime.
    """

    def __init__(self, display):
        self._display = display
        self._xev = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
            env=display.environ(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._output = b""
        # xev starts listening at some moment of its own: the mark is set again until xev reports
        # it, and only then does anything count.
        wait_until(self._heard_mark, 60.0, interval=0, what="xev to listen on the root window")

    def _heard_mark(self):
        self._display.run("xprop", "-root", "-f", "_TOLVEX_E2E_MARK", "8s", "-set",
                          "_TOLVEX_E2E_MARK", "ready")
        ready, _, _ = select.select([self._xev.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(self._xev.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("xev ended before it listened")
            self._output += chunk
        return b"_TOLVEX_E2E_MARK" in self._output

    def mapped(self):
        self._xev.terminate()
        rest, _ = self._xev.communicate(timeout=10)
        seen = self._output + rest
        return b"MapNotify" in seen or b"ReparentNotify" in seen

"""A Wayland compositor for the program: weston's headless back end on a socket of its own."""

import os
import shutil
import subprocess
import tempfile

from .waiting import wait_until


class Weston:
    """weston --backend=headless-backend.so with its desktop shell, one 1280x1024 output and no
    input devices, listening on a socket in a private runtime folder.

    `vars()` is what a program's environment needs to be a client of it (an absolute
    WAYLAND_DISPLAY, GDK_BACKEND=wayland); merge it into Environment.vars, which then has no
    DISPLAY. Use as a context manager, or start() and stop().
    """

    def __init__(self, size=(1280, 1024)):
        self.size = size
        self.runtime_dir = None
        self.socket = None
        self.log = None
        self._process = None

    def start(self, timeout=60.0):
        self.runtime_dir = tempfile.mkdtemp(prefix="tolvex-weston-")
        os.chmod(self.runtime_dir, 0o700)
        self.socket = os.path.join(self.runtime_dir, "wayland-e2e")
        self.log = os.path.join(self.runtime_dir, "weston.log")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime_dir}
        width, height = self.size
        self._process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=wayland-e2e", "--no-config",
             f"--width={width}", f"--height={height}", "--idle-time=0", f"--log={self.log}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        wait_until(self._listening, timeout, what="weston to listen on its socket")
        return self

    def _listening(self):
        if self._process.poll() is not None:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                raise RuntimeError(f"weston ended ({self._process.returncode}):\n{f.read()}")
        return os.path.exists(self.socket) and os.path.exists(self.socket + ".lock")

    def vars(self):
        return {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"}

    def stop(self):
        if self._process and self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process = None
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

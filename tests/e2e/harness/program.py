"""Running a program binary under a pinned Environment and looking at its windows."""

import itertools
import os
import re
import signal
import subprocess
import tempfile

from .waiting import wait_until

_runs = itertools.count(1)


def binary(name):
    """The path of a program built for the end-to-end suites (TOLVEX_E2E_BIN_DIR/name)."""
    folder = os.environ.get("TOLVEX_E2E_BIN_DIR")
    if not folder:
        raise RuntimeError("TOLVEX_E2E_BIN_DIR is not set; run the suite through ctest")
    return os.path.join(folder, name)


def artifacts_dir():
    """The folder for screenshots and logs that outlive the test (TOLVEX_E2E_ARTIFACTS)."""
    folder = os.environ.get("TOLVEX_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(),
                                                                     "tolvex-e2e-artifacts")
    os.makedirs(folder, exist_ok=True)
    return folder


class Program:
    """One run of `path` with `env.vars`, in a process group of its own.

    Its standard output and error go to files in the environment's folder (`stdout()`,
    `stderr()`). stop() ends it and everything it started (the web processes), and is safe to call
    more than once; use it in tearDown or addCleanup so that nothing outlives a test.
    """

    def __init__(self, path, env, args=()):
        self.path = path
        self.env = env
        self.args = list(args)
        self.process = None
        run = next(_runs)
        name = os.path.basename(path)
        self._out_path = os.path.join(env.root, f"{name}-{run}.stdout")
        self._err_path = os.path.join(env.root, f"{name}-{run}.stderr")

    def start(self):
        with open(self._out_path, "wb") as out, open(self._err_path, "wb") as err:
            self.process = subprocess.Popen([self.path, *self.args], env=self.env.vars,
                                            stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                            start_new_session=True)
        return self

    def wait(self, timeout=60.0):
        """Waits for the program to end by itself and returns its exit status."""
        return self.process.wait(timeout)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stdout(self):
        with open(self._out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self._err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, timeout=15.0):
        """Ends the program's process group (TERM, then KILL) and returns the exit status."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                self.process.wait()
        self._signal_group(signal.SIGKILL)  # helpers that outlived the program itself
        return self.process.returncode

    def wait_group_gone(self, timeout=60.0):
        """Waits until no live process of the program's group is left (after it ended by itself),
        so that WebKit's helper processes have finished writing the stored data."""
        wait_until(lambda: not self.group_processes(), timeout,
                   what="the program's helper processes to end")

    def group_processes(self, name_prefix=""):
        """Live processes of the program's process group (WebKit's helpers among them) whose name,
        as /proc gives it (cut to 15 characters), starts with `name_prefix`."""
        members = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            # After the command name: state, parent, process group. Zombies are not reaped here.
            fields = stat.rsplit(")", 1)[1].split()
            if fields[0] != "Z" and int(fields[2]) == self.process.pid and \
                    name.startswith(name_prefix):
                members.append(int(entry))
        return members

    def _signal_group(self, sig):
        try:
            os.killpg(self.process.pid, sig)
        except ProcessLookupError:
            pass

    # X side: the program's windows, found by title among the windows of its own process.

    def x(self, *args, check=True):
        """Runs an X tool on the program's display and returns its stdout."""
        done = self._run_x(*args)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args[0]} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def wait_for_window(self, title, timeout=60.0):
        """Waits until a visible window of this process has exactly `title`; returns its id."""
        def visible():
            if not self.running():
                raise AssertionError(f"the program ended ({self.process.returncode}) before its "
                                     f"window appeared:\n{self.stderr()}")
            out = self.x("xdotool", "search", "--all", "--onlyvisible", "--pid",
                         str(self.process.pid), "--name", f"^{re.escape(title)}$", check=False)
            return out.split()[0] if out.split() else None
        return wait_until(visible, timeout, what=f"a visible window titled {title!r}")

    def map_state(self, window):
        """The window's map state as xwininfo names it (IsViewable, IsUnMapped, IsUnviewable), or
        "gone" when the X server no longer knows the window."""
        for _ in range(10):
            done = self._run_x("xwininfo", "-id", window)
            found = re.search(r"Map State:\s+(\w+)", done.stdout)
            if done.returncode == 0 and found:
                return found.group(1)
            if self._run_x("xprop", "-id", window, "WM_CLASS").returncode != 0:
                return "gone"
            # xwininfo also reads the window manager's frame, which the window manager destroys
            # when it lets go of an unmapped window: the window is still there, so ask again.
        raise RuntimeError(f"xwininfo failed ({done.returncode}): {done.stderr.strip()}")

    def _run_x(self, *args):
        return subprocess.run(list(args), env=self.env.vars, capture_output=True, text=True,
                              timeout=30)

    def geometry(self, window):
        """The window's size and place as xwininfo reports them: width, height, x, y (ints)."""
        out = self.x("xwininfo", "-id", window)
        fields = {"width": r"Width:\s+(\d+)", "height": r"Height:\s+(\d+)",
                  "x": r"Absolute upper-left X:\s+(-?\d+)",
                  "y": r"Absolute upper-left Y:\s+(-?\d+)"}
        return {key: int(re.search(pattern, out).group(1)) for key, pattern in fields.items()}

    def property(self, window, name):
        """The text of one X property of the window, as xprop prints it after '='."""
        out = self.x("xprop", "-id", window, name)
        return out.split("=", 1)[1].strip() if "=" in out else None

    def title(self, window):
        """The window's _NET_WM_NAME, decoded."""
        value = self.property(window, "_NET_WM_NAME")
        return value[1:-1] if value and value.startswith('"') else value

    def key(self, window, *keys):
        """Activates the window (needs a window manager) and types the keys (xdotool names)."""
        self.x("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", *keys)

    def close_window(self, window):
        """Asks the window manager to close the window (openbox: Alt+F4), as its close button."""
        self.key(window, "alt+F4")

    def screenshot(self, name):
        """Saves the whole screen as artifacts/<name>.png and returns the path."""
        path = os.path.join(artifacts_dir(), f"{name}.png")
        self.x("import", "-window", "root", path)
        return path

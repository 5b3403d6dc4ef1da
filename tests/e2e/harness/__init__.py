"""End-to-end harness: the real program under Xvfb, against fixture servers on 127.0.0.1.

A suite usually holds one Display for the module, one FixtureServer per site, and makes a fresh
Environment and Program per test:

    display = Display(window_manager=True)            # Xvfb on a free display, openbox on top
    server = FixtureServer(38101, fixtures_dir)        # serves files, routes and /report
    env = Environment(display)                         # temporary HOME, XDG folders, downloads
    program = Program(binary("tolvex_e2e_site"), env)  # started in its own process group
    program.start(); window = program.wait_for_window("Tolvex")
    server.wait_for_report(lambda r: r.get("ready"))
    program.stop()

Nothing here sleeps for a fixed time: every wait polls a condition up to a generous time-out.
"""

from .display import Display, MapWatcher
from .environment import Environment
from .program import Program, binary, artifacts_dir
from .server import FixtureServer
from .waiting import wait_until, TimeoutExpired
from .wayland import Weston

__all__ = ["Display", "MapWatcher", "Environment", "Program", "FixtureServer", "binary",
           "artifacts_dir", "wait_until", "TimeoutExpired", "Weston"]

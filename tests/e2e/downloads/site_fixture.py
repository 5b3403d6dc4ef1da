"""What the downloads suite's modules share: the site's fixtures and port, the English toasts, and
one display (no window manager) with the site's fixture server for each module."""

import os

from harness import Display, FixtureServer

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
SITE = 38301

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILURE = "Download failed, please check your network connection~"


def start_site():
    """The module's display and the site's server, both started."""
    return Display(window_manager=False).start(), FixtureServer(SITE, FIXTURES).start()


def stop_site(display, site):
    site.stop()
    display.stop()

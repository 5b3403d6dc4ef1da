"""What the downloads suite's modules share: the site's fixtures and port, the English toasts, and
the display (no window manager) and site server that each module starts for its tests."""

import os

from harness import Display, FixtureServer

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")
SITE = 38301

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILURE = "Download failed, please check your network connection~"

display = Display(window_manager=False)
site = FixtureServer(SITE, FIXTURES)


def setUpModule():
    display.start()
    site.start()


def tearDownModule():
    site.stop()
    site.routes.clear()  # each module routes the site for itself
    display.stop()

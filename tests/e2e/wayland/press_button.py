"""Presses a button of a program's window through AT-SPI: press_button.py PID NAME.

Run with /usr/bin/python3 (it needs gir1.2-atspi-2.0). Exits 0 once pressed, 3 when the program has
no such button (yet). A fresh process each time, so that no cached accessibility tree is read.
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, name):
    if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
        return node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        # The web view's own tree is not walked: the title bar is outside it.
        if child is not None and child.get_role() != Atspi.Role.SCROLL_PANE:
            found = find(child, name)
            if found:
                return found
    return None


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            button = find(app, name)
            if button is not None:
                Atspi.Action.do_action(button, 0)
                return 0
    return 3


if __name__ == "__main__":
    sys.exit(main())

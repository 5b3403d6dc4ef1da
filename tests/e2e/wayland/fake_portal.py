"""A fake of the desktop portal's GlobalShortcuts interface for the test's session bus.

Run with /usr/bin/python3 (it needs python3-gi). It owns org.freedesktop.portal.Desktop and answers
as the mode given as its argument says:
  bind       binds every shortcut asked for, with the preferred trigger;
  cancel     the user cancels the binding (Response 1);
  drop       answers success but binds nothing;
  no-shortcuts  exports no GlobalShortcuts interface at all, like a portal without that backend.
It prints one JSON line per event ({"event": "ready"}, {"event": "bind", ...}) and reads commands
from its standard input: "activate TOKEN" emits Activated (with that activation token) and then
Deactivated for the bound shortcut, and prints {"event": "activated"}.
"""

import json
import sys

from gi.repository import Gio, GLib

PATH = "/org/freedesktop/portal/desktop"
INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

mode = sys.argv[1]
bound = []  # (session handle, shortcut id)


def say(event, **fields):
    print(json.dumps({"event": event, **fields}), flush=True)


def handle(kind, sender, token):
    return f"{PATH}/{kind}/{sender[1:].replace('.', '_')}/{token}"


def answer_later(connection, request, code, results):
    # The real portal answers after the call has returned, on the request object.
    def emit():
        connection.emit_signal(None, request, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (code, results)))
        return False
    GLib.idle_add(emit)


def on_call(connection, sender, path, interface, method, args, invocation):
    options = args[-1]
    request = handle("request", sender, options.get("handle_token", "t"))
    invocation.return_value(GLib.Variant("(o)", (request,)))
    if method == "CreateSession":
        session = handle("session", sender, options.get("session_handle_token", "s"))
        say("session", session=session)
        answer_later(connection, request, 0, {"session_handle": GLib.Variant("s", session)})
    elif method == "BindShortcuts":
        session, shortcuts, parent, _ = args
        say("bind", session=session, parent=parent,
            shortcuts=[[sid, dict(props)] for sid, props in shortcuts])
        if mode == "cancel":
            answer_later(connection, request, 1, {})
            return
        given = [] if mode == "drop" else shortcuts
        bound.extend((session, sid) for sid, _ in given)
        described = [(sid, {"trigger_description": GLib.Variant("s", props["preferred_trigger"])})
                     for sid, props in given]
        answer_later(connection, request, 0,
                     {"shortcuts": GLib.Variant("a(sa{sv})", described)})


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def on_command(channel, condition, connection):
    line = channel.readline()
    if not line:
        return False
    command, _, token = line.strip().partition(" ")
    if command == "activate":
        for session, sid in bound:
            for signal in ("Activated", "Deactivated"):
                connection.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts",
                                       signal, GLib.Variant("(osta{sv})", (
                                           session, sid, 1000,
                                           {"activation_token": GLib.Variant("s", token)})))
        say("activated", count=len(bound))
    return True


def main():
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_bus(connection, name):
        if mode != "no-shortcuts":
            connection.register_object(PATH, node.interfaces[0], on_call, on_get, None)
        channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command,
                          connection)

    def on_lost(connection, name):
        print("lost the name " + name, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                     Gio.BusNameOwnerFlags.NONE, on_bus, lambda *_: say("ready"), on_lost)
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Stands in for the desktop's notification service on the session bus
(org.freedesktop.Notifications, as notification daemons implement it) and
records what it is sent.

Usage: notification_service.py RECORD
    owns the name on the session bus of DBUS_SESSION_BUS_ADDRESS, prints
    "ready" on stdout once it does, and appends one line per Notify call to
    RECORD: "APP_NAME<TAB>URGENCY<TAB>SUMMARY<TAB>BODY", the body's line ends
    written as "\\n". Runs until ended.
"""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def main():
    record = sys.argv[1]
    count = [0]

    def call(_connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "Notify":
            app, _replaces, _icon, summary, body, _actions, hints, _timeout = parameters.unpack()
            urgency = hints.get("urgency", 1)
            with open(record, "a", encoding="utf-8") as out:
                out.write("%s\t%d\t%s\t%s\n" % (app, urgency, summary, body.replace("\n", "\\n")))
            count[0] += 1
            invocation.return_value(GLib.Variant("(u)", (count[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "ormeau", "1", "1.2")))
        else:
            invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Plays a user who dismisses the authentication dialog: a polkit
authentication agent, registered with polkitd for one process, that answers
every request with org.freedesktop.PolicyKit1.Error.Cancelled, which is what
a graphical agent answers when its dialog is closed. polkitd then marks the
check as dismissed, and pkexec ends with status 126, "Request dismissed".

Usage:
  dismiss_agent.py -- COMMAND...
      registered for this process, runs the command as its child (pkexec
      asks on behalf of its parent); exits with the command's status.
  dismiss_agent.py --process PID
      registered for that process (a program that starts pkexec itself);
      prints "registered" once polkitd knows it, then answers until ended.

Each request it dismisses is told on stderr as "dismissed: MESSAGE".
"""
import os
import signal
import subprocess
import sys

from gi.repository import Gio, GLib

AGENT_PATH = "/org/example/ormeau/DismissAgent"
AGENT_XML = """
<node>
  <interface name="org.freedesktop.PolicyKit1.AuthenticationAgent">
    <method name="BeginAuthentication">
      <arg type="s" name="action_id" direction="in"/>
      <arg type="s" name="message" direction="in"/>
      <arg type="s" name="icon_name" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="s" name="cookie" direction="in"/>
      <arg type="a(sa{sv})" name="identities" direction="in"/>
    </method>
    <method name="CancelAuthentication">
      <arg type="s" name="cookie" direction="in"/>
    </method>
  </interface>
</node>
"""


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "BeginAuthentication":
        sys.stderr.write("dismissed: %s\n" % parameters.unpack()[1])
        sys.stderr.flush()
        invocation.return_dbus_error("org.freedesktop.PolicyKit1.Error.Cancelled",
                                     "The user dismissed the dialog")
    else:  # CancelAuthentication: nothing is pending here
        invocation.return_value(None)


def register(bus, pid):
    """Registers the agent for the process; start-time 0 lets polkitd read it."""
    interface = Gio.DBusNodeInfo.new_for_xml(AGENT_XML).interfaces[0]
    bus.register_object(AGENT_PATH, interface, on_call, None, None)
    subject = ("unix-process", {"pid": GLib.Variant("u", pid),
                                "start-time": GLib.Variant("t", 0)})
    bus.call_sync("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                  "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent",
                  GLib.Variant("((sa{sv})ss)", (subject, "C", AGENT_PATH)),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def main():
    args = sys.argv[1:]
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    loop = GLib.MainLoop()
    status = [0]
    if args[:1] == ["--process"] and len(args) == 2:
        register(bus, int(args[1]))
        print("registered", flush=True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    elif args[:1] == ["--"] and len(args) > 1:
        register(bus, os.getpid())
        child = subprocess.Popen(args[1:])

        def ended(pid, wait_status):
            status[0] = os.waitstatus_to_exitcode(wait_status)
            loop.quit()

        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
    else:
        sys.stderr.write(__doc__)
        return 2
    loop.run()
    return status[0]


sys.exit(main())

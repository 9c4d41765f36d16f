#!/usr/bin/python3
"""A minimal org.freedesktop.Notifications server for the end-to-end tests.

Appends "ready" to the file given as the first argument once it owns its name, then one JSON line
per Notify call: the application name, the summary and the body. The second argument, when given,
is the comma-separated list of capabilities it announces (default "body").
"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>"""

report_path = sys.argv[1]
capabilities = sys.argv[2].split(",") if len(sys.argv) > 2 else ["body"]
counter = [0]


def report(line):
    with open(report_path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "Notify":
        app, _replaces, _icon, summary, body = params.unpack()[:5]
        report(json.dumps({"app": app, "summary": summary, "body": body}, ensure_ascii=False))
        counter[0] += 1
        invocation.return_value(GLib.Variant("(u)", (counter[0],)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("e2e", "tests", "1", "1.2")))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, on_bus, lambda c, n: report("ready"),
                 lambda c, n: sys.exit(1))
GLib.MainLoop().run()

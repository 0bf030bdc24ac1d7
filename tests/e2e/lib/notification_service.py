"""A desktop notification service on the session bus for tests.

It owns org.freedesktop.Notifications and records every Notify call; it says
it reads bodies as markup ("body-markup"), as common desktops do. Protocol:
JSON lines on stdout: {"ready": true} once the name is owned, then
{"notify": {"app_name", "replaces_id", "summary", "body", "app_icon",
"expire_timeout", "id"}} per notification. {"call": method} comes first
for every method call. With --silent no call is ever answered, as with a hung
desktop service. Ends when stdin closes.
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in" name="app_name"/>
      <arg type="u" direction="in" name="replaces_id"/>
      <arg type="s" direction="in" name="app_icon"/>
      <arg type="s" direction="in" name="summary"/>
      <arg type="s" direction="in" name="body"/>
      <arg type="as" direction="in" name="actions"/>
      <arg type="a{sv}" direction="in" name="hints"/>
      <arg type="i" direction="in" name="expire_timeout"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


class Service:
    def __init__(self, silent):
        self.next_id = 1
        self.silent = silent
        # Calls left unanswered: held so that nothing answers them for us.
        self.held = []

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        emit({"call": method})
        if self.silent:
            self.held.append(invocation)
            if method == "Notify":
                self.record_notify(parameters)
            return
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        elif method == "Notify":
            invocation.return_value(GLib.Variant("(u)", (self.record_notify(parameters),)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test-notifications", "quillvane", "1.0", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def record_notify(self, parameters):
        app_name, replaces, app_icon, summary, body, _actions, _hints, expire = parameters.unpack()
        # A notification replaced in place keeps its id.
        notification_id = replaces if replaces != 0 else self.next_id
        if replaces == 0:
            self.next_id += 1
        emit({"notify": {"app_name": app_name, "replaces_id": replaces, "summary": summary, "body": body,
                         "app_icon": app_icon, "expire_timeout": expire, "id": notification_id}})
        return notification_id


def main():
    loop = GLib.MainLoop()
    service = Service(silent="--silent" in sys.argv[1:])
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], service.on_call, None, None)

    def acquired(_connection, _name):
        emit({"ready": True})

    def lost(_connection, _name):
        emit({"fatal": "org.freedesktop.Notifications is owned by another process"})
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: (loop.quit() if not sys.stdin.readline() else True))
    loop.run()


if __name__ == "__main__":
    main()

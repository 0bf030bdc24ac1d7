"""A minimal StatusNotifierWatcher (and host) on the session bus for tests.

It owns org.kde.StatusNotifierWatcher, accepts item registrations and lets the
test read an item's properties and its com.canonical.dbusmenu layout and send
menu events. Protocol: JSON lines. Out: {"ready": true} once the name is owned,
{"registered": {"bus": ..., "path": ...}} per registration, and one reply
{"id": N, "ok": ...} or {"id": N, "error": "..."} per request. In: requests
{"id": N, "op": "items" | "properties" | "layout" | "event", ...}:
  properties {item}               all org.kde.StatusNotifierItem properties
  layout {item}                   the menu tree below the root as nested {id, properties, children}
  event {item, menuId, name}      com.canonical.dbusmenu Event(menuId, name, "", 0)
`item` is an index into the registrations (default 0). Ends when stdin closes.
With --lose-first-registration the first RegisterStatusNotifierItem call is
never answered nor recorded, as a watcher that lost it.
"""
import base64
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in" name="service"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in" name="service"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
TIMEOUT_MS = 5000


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def plain(value):
    """Unpacked variant values as JSON-friendly values."""
    if isinstance(value, GLib.Variant):
        return plain(value.unpack())
    if isinstance(value, (bytes, bytearray)):
        return {"base64": base64.b64encode(bytes(value)).decode()}
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


class Watcher:
    def __init__(self, loop, lose_first_registration):
        self.loop = loop
        self.connection = None
        self.items = []
        self.lose_next_registration = lose_first_registration
        self.lost = []  # invocations kept unanswered

    # --- the watcher interface
    def on_method_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem" and self.lose_next_registration:
            self.lose_next_registration = False
            self.lost.append(invocation)
        elif method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                bus, object_path = sender, service
            else:
                bus, object_path = service, "/StatusNotifierItem"
            self.items.append({"bus": bus, "path": object_path})
            invocation.return_value(None)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (bus + object_path,)))
            emit({"registered": {"bus": bus, "path": object_path}})
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [item["bus"] + item["path"] for item in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_bus_acquired(self, connection, _name):
        self.connection = connection
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        connection.register_object("/StatusNotifierWatcher", info, self.on_method_call, self.on_get_property, None)

    def on_name_acquired(self, _connection, _name):
        emit({"ready": True})

    def on_name_lost(self, _connection, name):
        emit({"fatal": "could not own " + name})
        self.loop.quit()

    # --- talking to an item
    def call(self, bus, path, interface, method, params, reply_type):
        return self.connection.call_sync(bus, path, interface, method, params, GLib.VariantType(reply_type),
                                         Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)

    def item(self, request):
        index = request.get("item", 0)
        if index >= len(self.items):
            raise LookupError("no item registered at index %d" % index)
        return self.items[index]

    def menu_path(self, item):
        reply = self.call(item["bus"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")), "(v)")
        return reply.unpack()[0]

    def layout(self, request):
        item = self.item(request)
        menu = self.menu_path(item)
        try:
            self.call(item["bus"], menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        except GLib.Error:
            pass  # optional for a menu without dynamic parts
        reply = self.call(item["bus"], menu, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _revision, root = reply.unpack()

        def node(entry):
            menu_id, properties, children = entry
            return {"id": menu_id, "properties": plain(properties), "children": [node(child) for child in children]}

        return node(root)["children"]

    def handle(self, request):
        op = request.get("op")
        if op == "items":
            return self.items
        if op == "properties":
            item = self.item(request)
            reply = self.call(item["bus"], item["path"], "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
            return plain(reply.unpack()[0])
        if op == "layout":
            return self.layout(request)
        if op == "event":
            item = self.item(request)
            menu = self.menu_path(item)
            self.call(item["bus"], menu, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (request["menuId"], request.get("name", "clicked"),
                                              GLib.Variant("s", ""), 0)), "()")
            return None
        raise ValueError("unknown op %r" % op)

    def on_stdin(self, channel, condition):
        if condition & GLib.IO_IN:
            line = channel.readline()
            if line:
                request = json.loads(line)
                try:
                    emit({"id": request.get("id"), "ok": self.handle(request)})
                except Exception as error:  # every failure goes back to the test as text
                    emit({"id": request.get("id"), "error": "%s: %s" % (type(error).__name__, error)})
                return True
        self.loop.quit()
        return False


def main():
    loop = GLib.MainLoop()
    watcher = Watcher(loop, "--lose-first-registration" in sys.argv[1:])
    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     watcher.on_bus_acquired, watcher.on_name_acquired, watcher.on_name_lost)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, watcher.on_stdin)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())

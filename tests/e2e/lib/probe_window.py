"""A plain GTK window that reports every mouse button press on it.

Usage: probe_window.py TITLE X Y WIDTH HEIGHT
Prints one JSON line {"ready": XID} once mapped, then {"press": {"x": rootX, "y": rootY, "button": N}}
for every button press that reaches it. Ends on SIGTERM or when stdin closes.
"""
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


def emit(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main(argv):
    title, x, y, width, height = argv[1], int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5])
    window = Gtk.Window(title=title)
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    window.add_events(0)
    area = Gtk.EventBox()
    window.add(area)

    def on_press(_widget, event):
        emit({"press": {"x": int(event.x_root), "y": int(event.y_root), "button": event.button}})
        return True

    def on_map(_widget, _event):
        emit({"ready": window.get_window().get_xid()})
        return False

    area.connect("button-press-event", on_press)
    window.connect("map-event", on_map)
    window.connect("destroy", Gtk.main_quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit() or False)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

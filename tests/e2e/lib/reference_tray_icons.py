"""Legacy (XEmbed) tray icons showing given image files, to compare an app's
tray icon with, pixel for pixel, in the same tray.

Usage: reference_tray_icons.py NAME=FILE...
Shows one GtkStatusIcon per pair, its WM_CLASS being NAME and its image FILE.
Prints one JSON line {"ready": true} once every icon is embedded in a tray,
then ends when stdin closes or on SIGTERM.
"""
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main(argv):
    icons = []
    for pair in argv[1:]:
        name, path = pair.split("=", 1)
        icon = Gtk.StatusIcon.new_from_file(path)
        icon.set_name(name)
        icon.set_visible(True)
        icons.append(icon)

    def check_embedded():
        if all(icon.is_embedded() for icon in icons):
            sys.stdout.write(json.dumps({"ready": True}) + "\n")
            sys.stdout.flush()
            return False
        return True

    def on_stdin(_channel, _condition):
        Gtk.main_quit()
        return False

    GLib.timeout_add(50, check_embedded)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_IN,
                      on_stdin)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

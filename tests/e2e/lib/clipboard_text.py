"""Prints the text on the X clipboard (the CLIPBOARD selection) as JSON: a string, or null when it holds no text."""
import json

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

Gtk.init([])
print(json.dumps(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()))

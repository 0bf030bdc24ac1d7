"""Small X11 requests the command-line tools lack, through libX11 (ctypes).

Usage:
  x11tool.py delete-window WINDOW     send WM_PROTOCOLS/WM_DELETE_WINDOW, as a window manager does for a close request
  x11tool.py net-close-window WINDOW  ask the window manager to close WINDOW (_NET_CLOSE_WINDOW to the root window)
  x11tool.py selection-owner NAME     print the owner window of selection NAME (0 when none)
WINDOW is decimal or 0x-hex. Exits 1 with a message on stderr when the display cannot be opened.
"""
import ctypes
import ctypes.util
import sys

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xlib.XGetSelectionOwner.restype = ctypes.c_ulong
xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_client_message(display, destination, window, message_type, data, mask):
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.send_event = 1
    event.xclient.window = window
    event.xclient.message_type = message_type
    event.xclient.format = 32
    for index, value in enumerate(data):
        event.xclient.data[index] = value
    if not xlib.XSendEvent(display, destination, 0, mask, ctypes.byref(event)):
        raise SystemExit("XSendEvent failed")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.stderr.write("cannot open the display\n")
        return 1
    command, operand = argv[1], argv[2]
    atom = lambda name: xlib.XInternAtom(display, name.encode(), 0)
    if command == "delete-window":
        window = int(operand, 0)
        send_client_message(display, window, window, atom("WM_PROTOCOLS"),
                            [atom("WM_DELETE_WINDOW"), 0, 0, 0, 0], NO_EVENT_MASK)
    elif command == "net-close-window":
        window = int(operand, 0)
        root = xlib.XDefaultRootWindow(display)
        # data: timestamp (CurrentTime), source indication 2 (pager/user action)
        send_client_message(display, root, window, atom("_NET_CLOSE_WINDOW"), [0, 2, 0, 0, 0],
                            SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK)
    elif command == "selection-owner":
        print(xlib.XGetSelectionOwner(display, atom(operand)))
    else:
        sys.stderr.write(__doc__)
        return 2
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

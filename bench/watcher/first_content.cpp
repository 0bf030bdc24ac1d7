// Notes when a program's first frame with content reaches its window on an X
// server: the start-up bench runs it on the program's own Xvfb before the
// program starts.
//
//   quillvane-bench-first-content
//
// It follows the top-level windows created on the display (no window manager
// runs, so a program's windows are the root's children), takes damage reports
// of those that are not override-redirect (GTK's windows; WebKit's off-screen
// helpers are override-redirect) and, while such a window is mapped, reads
// every area damaged since the last report. The first report after which a
// mapped window holds a pixel whose colour is not black ends the watch. The
// windows are transparent (an ARGB visual, premultiplied) and until a page's
// first frame with content every pixel is black: the X server fills a window
// opaque black when it maps it, then GTK and WebKit clear it transparent (all
// bits 0), often more than once, before the page paints; with no compositor
// both show black. Pages draw light text, so content always has pixels of
// other colours. A hidden window never maps and never counts.
//
// It blocks on the X connection: no polling, and no read once a window holds
// content, as it then ends. Lines on standard output:
//
//   ready                          the root's window events are selected
//   content <window> <width>x<height> <at> <seen>
//       the window that holds content and its size; <at>: the X server's time
//       of the damage report that brought the content, as ms since the epoch;
//       <seen>: when this program read that report, ms since the epoch
//
// Standard error notes each window followed and each report read, so a run
// without content says what the windows held.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

namespace {

struct Watched {
  Damage damage = 0;
  bool mapped = false;
  int width = 0;
  int height = 0;
  // The bits of a pixel that hold its colour.
  unsigned long colour_mask = 0;
};

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

double clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// An X server time (ms of the system's monotonic clock, wrapping at 32 bits)
// as ms since the epoch, by the offset between the two clocks now.
double server_time_as_epoch_ms(Time server_ms) {
  const double realtime = clock_ms(CLOCK_REALTIME);
  const double monotonic = clock_ms(CLOCK_MONOTONIC);
  const auto monotonic_low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(monotonic));
  const auto behind = static_cast<std::uint32_t>(monotonic_low - static_cast<std::uint32_t>(server_ms));
  return realtime - (monotonic - static_cast<double>(static_cast<std::uint64_t>(monotonic))) - behind;
}

// A window destroyed between its event and a request about it is not an
// error for the watch: the request fails and the window is forgotten.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The colour bits of `window`'s pixels, and its size; a mask of 0 for a
// window without alpha, whose cleared state could not be told from black content.
unsigned long colour_mask_of(Display* display, Window window, int* width, int* height) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 0;
  *width = attributes.width;
  *height = attributes.height;
  if (attributes.depth != 32 || attributes.visual == nullptr) return 0;
  return attributes.visual->red_mask | attributes.visual->green_mask | attributes.visual->blue_mask;
}

// Whether the window's area holds a pixel that is not black.
bool area_has_content(Display* display, Window window, const Watched& watched, const XRectangle& area) {
  const int x = std::max<int>(0, area.x);
  const int y = std::max<int>(0, area.y);
  const int right = std::min<int>(watched.width, area.x + area.width);
  const int bottom = std::min<int>(watched.height, area.y + area.height);
  if (right <= x || bottom <= y) return false;
  const std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display, window, x, y,
                                                                static_cast<unsigned>(right - x),
                                                                static_cast<unsigned>(bottom - y), AllPlanes, ZPixmap));
  if (!image) return false;
  for (int row = 0; row < image->height; ++row) {
    for (int column = 0; column < image->width; ++column) {
      if ((XGetPixel(image.get(), column, row) & watched.colour_mask) != 0) return true;
    }
  }
  return false;
}

// Reads what `window` was damaged in since its last report: whether it now holds content.
bool damage_brought_content(Display* display, Window window, const Watched& watched) {
  const XserverRegion parts = XFixesCreateRegion(display, nullptr, 0);
  XDamageSubtract(display, watched.damage, None, parts);
  int count = 0;
  XRectangle* rectangles = XFixesFetchRegion(display, parts, &count);
  XFixesDestroyRegion(display, parts);
  bool content = false;
  for (int i = 0; i < count && !content && watched.mapped; ++i) {
    content = area_has_content(display, window, watched, rectangles[i]);
  }
  std::fprintf(stderr, "window 0x%lx: %d damaged area(s), %s\n", window, count,
               !watched.mapped ? "not mapped" : content ? "content" : "no content");
  if (rectangles != nullptr) XFree(rectangles);
  return content;
}

void follow(Display* display, std::map<Window, Watched>& watched, Window window) {
  Watched entry;
  entry.colour_mask = colour_mask_of(display, window, &entry.width, &entry.height);
  if (entry.colour_mask == 0) {
    std::fprintf(stderr, "window 0x%lx: no alpha channel, not followed\n", window);
    return;
  }
  entry.damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  std::fprintf(stderr, "window 0x%lx: followed, %dx%d\n", window, entry.width, entry.height);
  watched[window] = entry;
}

}  // namespace

int main() {
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int damage_event = 0;
  int damage_error = 0;
  int fixes_event = 0;
  int fixes_error = 0;
  if (!XDamageQueryExtension(display.get(), &damage_event, &damage_error) ||
      !XFixesQueryExtension(display.get(), &fixes_event, &fixes_error)) {
    std::fprintf(stderr, "the X server has no DAMAGE or XFIXES extension\n");
    return 1;
  }
  int major = 2;
  int minor = 0;
  XFixesQueryVersion(display.get(), &major, &minor);
  XSetErrorHandler(ignore_x_error);
  const Window root = DefaultRootWindow(display.get());
  XSelectInput(display.get(), root, SubstructureNotifyMask);
  XSync(display.get(), False);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, Watched> watched;
  while (true) {
    XEvent event;
    XNextEvent(display.get(), &event);
    const double seen = clock_ms(CLOCK_REALTIME);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      if (!event.xcreatewindow.override_redirect) follow(display.get(), watched, event.xcreatewindow.window);
    } else if (event.type == MapNotify || event.type == UnmapNotify) {
      const Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
      if (auto found = watched.find(window); found != watched.end()) {
        found->second.mapped = event.type == MapNotify;
        std::fprintf(stderr, "window 0x%lx: %s\n", window, event.type == MapNotify ? "mapped" : "unmapped");
      }
    } else if (event.type == ConfigureNotify) {
      if (auto found = watched.find(event.xconfigure.window); found != watched.end()) {
        found->second.width = event.xconfigure.width;
        found->second.height = event.xconfigure.height;
      }
    } else if (event.type == DestroyNotify) {
      watched.erase(event.xdestroywindow.window);
    } else if (event.type == damage_event + XDamageNotify) {
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      const auto found = watched.find(notify.drawable);
      if (found == watched.end()) continue;
      if (damage_brought_content(display.get(), notify.drawable, found->second)) {
        std::printf("content 0x%lx %dx%d %.3f %.3f\n", notify.drawable, found->second.width, found->second.height,
                    server_time_as_epoch_ms(notify.timestamp), seen);
        std::fflush(stdout);
        return 0;
      }
    }
  }
}

// Notes when a program's first frame with content reaches its window on an X
// server: the start-up bench runs it on the program's own Xvfb before the
// program starts.
//
//   quillvane-bench-first-content
//
// It follows the top-level windows created on the display (no window manager
// runs, so a program's windows are the root's children), takes damage reports
// of those that are not override-redirect (GTK's windows; WebKit's off-screen
// helpers are override-redirect) and, on each report while such a window is
// mapped, reads the whole window. The first report after which a mapped
// window holds a pixel whose colour is not black ends the watch. The windows
// are transparent (an ARGB visual, premultiplied) and until a page's first
// frame with content every pixel is black: the X server fills a window opaque
// black when it maps it, then GTK and WebKit clear it transparent (all bits
// 0), often more than once, before the page paints; with no compositor both
// show black. Pages draw light text, so content always has pixels of other
// colours. A hidden window never maps and never counts.
//
// It blocks on the X connection: no polling, and no read once a window holds
// content, as it then ends. Each read goes through memory shared with the X
// server (MIT-SHM): about 0.2 ms of the server's time for a 420 x 600 window,
// where a plain image request takes about 10 ms. It never holds the server
// (see read_after_report).
// Lines on standard output:
//
//   ready                          the root's window events are selected
//   content <window> <width>x<height> <at> <seen>
//       the window that holds content and its size; <at>: the X server's time
//       of the damage report that brought the content, as ms since the epoch;
//       <seen>: when this program had read the content, ms since the epoch
//
// Standard error notes each window followed and each report read, so a run
// without content says what the windows held.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace {

double clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// An X server time (ms of the system's monotonic clock, wrapping at 32 bits)
// as ms since the epoch: now on the wall clock, less how far the server time
// lies behind the monotonic clock now.
double server_time_as_epoch_ms(Time server_ms) {
  const double realtime = clock_ms(CLOCK_REALTIME);
  const double monotonic = clock_ms(CLOCK_MONOTONIC);
  const auto whole_ms = static_cast<std::uint64_t>(monotonic);
  const auto behind = static_cast<std::uint32_t>(static_cast<std::uint32_t>(whole_ms) - static_cast<std::uint32_t>(server_ms));
  return realtime - (monotonic - static_cast<double>(whole_ms)) - behind;
}

// A window destroyed between its event and a request about it is not an
// error for the watch: the request fails, is noted and the window is
// forgotten. Xlib's own handler would end the program.
int note_x_error(Display*, XErrorEvent* error) {
  std::fprintf(stderr, "X error %d on request %d.%d (resource 0x%lx)\n", error->error_code, error->request_code,
               error->minor_code, error->resourceid);
  return 0;
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroyer {
  // For an image over shared memory this frees the structure only.
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDestroyer>;

// Screen-sized memory shared with the X server, which copies a window's
// pixels into it. Made and read once before the watch begins, so neither side
// meets its pages for the first time while a program starts.
class SharedPixels {
 public:
  explicit SharedPixels(Display* display) : display_(display) {}
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  ~SharedPixels() {
    if (attached_) XShmDetach(display_, &segment_);
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
  }

  // False when the X server cannot share memory with this program.
  bool open() {
    const Screen* screen = DefaultScreenOfDisplay(display_);
    // 32 bits a pixel on every depth this program reads, so a screen's worth fits any window on it.
    bytes_ = static_cast<std::size_t>(WidthOfScreen(screen)) * static_cast<std::size_t>(HeightOfScreen(screen)) * 4;
    segment_.shmid = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
    if (segment_.shmid == -1) return false;
    void* address = shmat(segment_.shmid, nullptr, 0);
    // Marked for removal now, the segment lives until both sides let it go.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    segment_.shmaddr = static_cast<char*>(address);
    segment_.readOnly = False;
    if (!XShmAttach(display_, &segment_)) return false;
    attached_ = true;
    const Image whole = image_of(DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen), WidthOfScreen(screen),
                                 HeightOfScreen(screen));
    return whole && XShmGetImage(display_, RootWindowOfScreen(screen), whole.get(), 0, 0, AllPlanes) != 0;
  }

  // An image of a `width` x `height` window of `visual` over the shared
  // memory, when it fits and its pixels are 32 bits in this machine's byte order.
  Image image_of(Visual* visual, int depth, int width, int height) {
    Image image(XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, segment_.shmaddr, &segment_,
                                static_cast<unsigned>(width), static_cast<unsigned>(height)));
    const int native_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    if (!image || image->bits_per_pixel != 32 || image->byte_order != native_order ||
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height) > bytes_) {
      return nullptr;
    }
    return image;
  }

 private:
  Display* display_;
  XShmSegmentInfo segment_{};
  std::size_t bytes_ = 0;
  bool attached_ = false;
};

// Whether a pixel of `image` has colour bits (`colour_mask`) that are not all 0.
bool holds_colour(const XImage& image, unsigned long colour_mask) {
  for (int row = 0; row < image.height; ++row) {
    const char* line = image.data + static_cast<std::ptrdiff_t>(row) * image.bytes_per_line;
    for (int column = 0; column < image.width; ++column) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, line + static_cast<std::ptrdiff_t>(column) * 4, sizeof pixel);
      if ((pixel & colour_mask) != 0) return true;
    }
  }
  return false;
}

struct Watched {
  Damage damage = 0;
  bool mapped = false;
  Visual* visual = nullptr;
  int width = 0;
  int height = 0;
  // The bits of a pixel that hold its colour.
  unsigned long colour_mask = 0;
  // The window's size over the shared memory; made again when the size changes.
  Image image;
};

// A damage report on `window` made before the X server handled request `serial`.
struct EarlierReport {
  int event_type;
  Window window;
  unsigned long serial;
};

Bool is_earlier_report(Display*, XEvent* event, XPointer argument) {
  const auto& wanted = *reinterpret_cast<const EarlierReport*>(argument);
  const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(*event);
  return event->type == wanted.event_type && notify.drawable == wanted.window && notify.serial < wanted.serial;
}

// Takes the damage reported so far (at `reported_at`, the server's time),
// reads the window and, when it holds content, returns the server's time of
// the report that brought it. The two requests go out together and the server
// almost always handles them back to back; a frame drawn between them is in
// the read, and its own report says so, as every event carries the last of
// this program's requests the server had handled when it was made: such a
// report, not the one taken, then brought the content. The server is never
// held, and reads nothing more for this program than the window's pixels.
std::optional<Time> read_after_report(Display* display, Window window, Watched& watched, int damage_event,
                                      Time reported_at) {
  XDamageSubtract(display, watched.damage, None, None);
  const unsigned long read_serial = NextRequest(display);
  const bool read =
      watched.mapped && watched.image && XShmGetImage(display, window, watched.image.get(), 0, 0, AllPlanes) != 0;
  const bool content = read && holds_colour(*watched.image, watched.colour_mask);
  std::fprintf(stderr, "window 0x%lx: %s\n", window,
               !watched.mapped ? "damaged, not mapped" : !read ? "damaged, not read" : content ? "content" : "no content");
  if (!content) return std::nullopt;
  // Every report made before the read is here once the server has answered a later request.
  XSync(display, False);
  EarlierReport wanted{damage_event, window, read_serial};
  Time brought_at = reported_at;
  XEvent later;
  while (XCheckIfEvent(display, &later, is_earlier_report, reinterpret_cast<XPointer>(&wanted))) {
    brought_at = reinterpret_cast<const XDamageNotifyEvent&>(later).timestamp;
    std::fprintf(stderr, "window 0x%lx: a frame was drawn between taking the damage and the read\n", window);
  }
  return brought_at;
}

// The window now measures `width` x `height`.
void resize(SharedPixels& pixels, Watched& watched, int width, int height) {
  if (watched.image && watched.width == width && watched.height == height) return;
  watched.width = width;
  watched.height = height;
  watched.image = pixels.image_of(watched.visual, 32, width, height);
  if (!watched.image) std::fprintf(stderr, "a window of %dx%d cannot be read\n", width, height);
}

void follow(Display* display, SharedPixels& pixels, std::map<Window, Watched>& watched, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return;
  // Without alpha, a window's cleared state could not be told from black content.
  if (attributes.depth != 32 || attributes.visual == nullptr) {
    std::fprintf(stderr, "window 0x%lx: depth %d, no alpha channel, not followed\n", window, attributes.depth);
    return;
  }
  Watched& entry = watched[window];
  entry.visual = attributes.visual;
  entry.colour_mask = attributes.visual->red_mask | attributes.visual->green_mask | attributes.visual->blue_mask;
  resize(pixels, entry, attributes.width, attributes.height);
  entry.damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  std::fprintf(stderr, "window 0x%lx: followed, %dx%d\n", window, entry.width, entry.height);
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
  if (!XDamageQueryExtension(display.get(), &damage_event, &damage_error) || !XShmQueryExtension(display.get())) {
    std::fprintf(stderr, "the X server has no DAMAGE or MIT-SHM extension\n");
    return 1;
  }
  SharedPixels pixels(display.get());
  if (!pixels.open()) {
    std::fprintf(stderr, "cannot share memory with the X server\n");
    return 1;
  }
  XSetErrorHandler(note_x_error);
  const Window root = DefaultRootWindow(display.get());
  XSelectInput(display.get(), root, SubstructureNotifyMask);
  XSync(display.get(), False);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, Watched> watched;
  while (true) {
    XEvent event;
    XNextEvent(display.get(), &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      if (!event.xcreatewindow.override_redirect) follow(display.get(), pixels, watched, event.xcreatewindow.window);
    } else if (event.type == MapNotify || event.type == UnmapNotify) {
      const Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
      if (auto found = watched.find(window); found != watched.end()) {
        found->second.mapped = event.type == MapNotify;
        std::fprintf(stderr, "window 0x%lx: %s\n", window, event.type == MapNotify ? "mapped" : "unmapped");
      }
    } else if (event.type == ConfigureNotify) {
      if (auto found = watched.find(event.xconfigure.window); found != watched.end()) {
        resize(pixels, found->second, event.xconfigure.width, event.xconfigure.height);
      }
    } else if (event.type == DestroyNotify) {
      watched.erase(event.xdestroywindow.window);
    } else if (event.type == damage_event + XDamageNotify) {
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      const auto found = watched.find(notify.drawable);
      if (found == watched.end()) continue;
      if (const auto brought_at =
              read_after_report(display.get(), notify.drawable, found->second, damage_event + XDamageNotify,
                                notify.timestamp)) {
        const double seen = clock_ms(CLOCK_REALTIME);
        std::printf("content 0x%lx %dx%d %.3f %.3f\n", notify.drawable, found->second.width, found->second.height,
                    server_time_as_epoch_ms(*brought_at), seen);
        std::fflush(stdout);
        return 0;
      }
    }
  }
}

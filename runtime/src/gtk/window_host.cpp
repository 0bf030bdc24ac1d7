// The window operations on GTK windows. Sizes GTK reports are logical
// (application) pixels; physical pixels are those times the scale factor.
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>

#include "app_impl.hpp"
#include "runtime/window_size_limit.hpp"

namespace runtime {

namespace {

// The frame's position while the window is on screen.
std::optional<PhysicalPosition> position_on_screen(const WebViewWindow& w) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
  // An unrealized or unmapped window has no place on screen and gives no position.
  if (gdk_window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(w.window))) return std::nullopt;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  GdkRectangle frame{};
  // The frame extents include the decorations; a frame at x 100 at scale 2 gives a physical x of
  // 200.
  gdk_window_get_frame_extents(gdk_window, &frame);
  return PhysicalPosition{frame.x * scale, frame.y * scale};
}

// The Result an operation of the window host answers with, from what its
// action on the window gives.
template <class T>
struct AsResult {
  using type = Result<T>;
};
// An action that already answers with Result<T> keeps that type instead of becoming
// Result<Result<T>>.
template <class T>
struct AsResult<Result<T>> {
  using type = Result<T>;
};

}  // namespace

void remember_window_position(WebViewWindow& window) {
  // A window that is not on screen keeps the position recorded last.
  if (auto on_screen = position_on_screen(window)) window.last_position = *on_screen;
}

Result<void> center_window(WebViewWindow& w) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
  // The monitor is the window's own when it has a native surface, otherwise the primary one, and
  // failing both the first one.
  GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                              : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return make_error("no monitor to centre on");
  GdkRectangle area{};
  // The work area leaves out panels, so the window is centred in the usable space.
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  // A mapped window is measured with its frame; otherwise GTK's own size, without decorations, is
  // used.
  if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(w.window, &width, &height);
  }
  // On a work area at x 0 and 1920 wide, a window 800 wide moves to x 560.
  gtk_window_move(w.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return success();
}

class GtkWindowHost final : public WindowHost {
 public:
  explicit GtkWindowHost(App::Impl& impl) : impl_(impl) {
    if (GdkScreen* screen = gdk_screen_get_default()) {
      // The handler ID is kept so the destructor can disconnect it; with no default screen nothing
      // is connected.
      composited_changed_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), &impl_);
    }
  }
  ~GtkWindowHost() override {
    if (composited_changed_ != 0) g_signal_handler_disconnect(gdk_screen_get_default(), composited_changed_);
  }
  GtkWindowHost(const GtkWindowHost&) = delete;
  GtkWindowHost& operator=(const GtkWindowHost&) = delete;

  bool has_window(const std::string& label) const override { return impl_.find(label) != nullptr; }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& w : impl_.windows) labels.push_back(w->label);
    return labels;
  }

  Result<PhysicalSize> inner_size(const std::string& label) const override {
    return with_window(label, [](WebViewWindow& w) {
      int width = 0, height = 0;
      if (w.requested_size) {
        // A size just asked for is reported before GTK has applied it: a request of 800×600 at
        // scale 2 answers 1600×1200.
        std::tie(width, height) = *w.requested_size;
      } else {
        gtk_window_get_size(w.window, &width, &height);
      }
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
      // Negative sizes are clamped to 0 before the conversion to unsigned.
      return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                          static_cast<std::uint32_t>(std::max(0, height * scale))};
    });
  }

  Result<PhysicalSize> inner_size_to_remember(const std::string& label) const override {
    return with_window(label, [&](WebViewWindow& w) -> Result<PhysicalSize> {
      // While a temporary size is in place, the size from before it is what should be kept.
      if (w.size_before_temporary) return *w.size_before_temporary;
      return inner_size(label);
    });
  }

  Result<PhysicalSize> outer_size(const std::string& label) const override {
    return with_window(label, [&](WebViewWindow& w) -> Result<PhysicalSize> {
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
      // A mapped window's frame, decorations included, is measured; otherwise the inner size is
      // given.
      if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w.window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame.width * scale)),
                            static_cast<std::uint32_t>(std::max(0, frame.height * scale))};
      }
      return inner_size(label);
    });
  }

  // A hidden window is where it last was on screen (or was moved to since).
  Result<PhysicalPosition> outer_position(const std::string& label) const override {
    return with_window(label, [](WebViewWindow& w) {
      // A window on screen is where its frame is; otherwise the last recorded position; otherwise
      // GTK's own position scaled to physical pixels.
      if (auto on_screen = position_on_screen(w)) return *on_screen;
      if (w.last_position) return *w.last_position;
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
      int x = 0, y = 0;
      gtk_window_get_position(w.window, &x, &y);
      return PhysicalPosition{x * scale, y * scale};
    });
  }

  Result<double> scale_factor(const std::string& label) const override {
    return with_window(label, [](WebViewWindow& w) {
      return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
    });
  }

  Result<bool> is_visible(const std::string& label) const override {
    return with_window(label,
                       [](WebViewWindow& w) { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window))); });
  }

  Result<bool> is_maximized(const std::string& label) const override {
    return with_window(label, [](WebViewWindow& w) { return static_cast<bool>(gtk_window_is_maximized(w.window)); });
  }

  Result<bool> is_decorated(const std::string& label) const override {
    return with_window(label, [](WebViewWindow& w) { return static_cast<bool>(gtk_window_get_decorated(w.window)); });
  }

  Result<bool> is_fullscreen(const std::string& label) const override {
    return with_window(label, [](WebViewWindow& w) {
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
      // A window without a native surface is never fullscreen.
      return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
  }

  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area{};
      // The whole monitor area is used, not the work area, scaled to physical pixels.
      gdk_monitor_get_geometry(monitor, &area);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      out.push_back(Monitor{{area.x * scale, area.y * scale},
                            {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)},
                            static_cast<double>(scale)});
    }
    return out;
  }

  bool screen_composited() const override {
    GdkScreen* screen = gdk_screen_get_default();
    return screen != nullptr && gdk_screen_is_composited(screen);
  }

  Result<void> set_logical_size(const std::string& label, double width, double height) override {
    return with_window(label, [&](WebViewWindow& w) {
      // A regular size replaces any temporary one, so there is no earlier size to return to.
      w.size_before_temporary.reset();
      return resize(w, width, height);
    });
  }

  Result<void> set_temporary_logical_size(const std::string& label, double width, double height) override {
    return with_window(label, [&](WebViewWindow& w) {
      // Only the first of several temporary sizes records the earlier size, so the one kept is the
      // size from before the first of them.
      if (!w.size_before_temporary) {
        auto current = inner_size(label);
        if (current) w.size_before_temporary = *current;
      }
      return resize(w, width, height);
    });
  }

  Result<void> set_physical_size(const std::string& label, std::uint32_t width, std::uint32_t height) override {
    auto scale = scale_factor(label);
    if (!scale) return scale.error();
    // Physical pixels are divided by the scale: 1600×1200 at scale 2 sets 800×600.
    return set_logical_size(label, width / *scale, height / *scale);
  }

  Result<void> set_outer_position(const std::string& label, PhysicalPosition position) override {
    return with_window(label, [&](WebViewWindow& w) {
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
      // Integer division: x 301 at scale 2 moves the window to 150 logical pixels, while
      // last_position keeps the physical value as given.
      gtk_window_move(w.window, position.x / scale, position.y / scale);
      w.last_position = position;
    });
  }

  Result<void> show(const std::string& label) override {
    return with_window(label, [](WebViewWindow& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
  }

  Result<void> hide(const std::string& label) override {
    return with_window(label, [](WebViewWindow& w) {
      // The position is recorded while the window is still mapped, because position_on_screen
      // gives nothing once it is hidden.
      remember_window_position(w);
      gtk_widget_hide(GTK_WIDGET(w.window));
    });
  }

  Result<void> focus(const std::string& label) override {
    return with_window(label, [](WebViewWindow& w) {
      // A hidden window is left unfocused.
      if (gtk_widget_get_visible(GTK_WIDGET(w.window)) && !gtk_window_is_active(w.window)) {
        gtk_window_present_with_time(w.window, GDK_CURRENT_TIME);
      }
    });
  }

  Result<void> center(const std::string& label) override { return with_window(label, center_window); }

  Result<void> maximize(const std::string& label) override {
    return with_window(label, [](WebViewWindow& w) { gtk_window_maximize(w.window); });
  }

  Result<void> set_fullscreen(const std::string& label, bool fullscreen) override {
    return with_window(label, [&](WebViewWindow& w) {
      if (fullscreen) {
        gtk_window_fullscreen(w.window);
      } else {
        gtk_window_unfullscreen(w.window);
      }
    });
  }

  Result<void> set_decorations(const std::string& label, bool decorated) override {
    return with_window(label, [&](WebViewWindow& w) { gtk_window_set_decorated(w.window, decorated); });
  }

  Result<void> set_shadow(const std::string& label, bool shadow) override {
    // A window shadow has no meaning for X11 window managers: it is recorded only.
    return with_window(label, [&](WebViewWindow& w) { w.shadow = shadow; });
  }

  Result<void> set_always_on_top(const std::string& label, bool on_top) override {
    return with_window(label, [&](WebViewWindow& w) { gtk_window_set_keep_above(w.window, on_top); });
  }

  Result<void> set_click_through(const std::string& label, bool click_through) override {
    return with_window(label, [&](WebViewWindow& w) -> Result<void> {
      // Realizing gives the window a native surface even before it has been shown.
      gtk_widget_realize(GTK_WIDGET(w.window));
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
      if (gdk_window == nullptr) return make_error("the window has no native surface");
      if (click_through) {
        cairo_region_t* empty = cairo_region_create();
        // An empty input shape lets every pointer event pass through the window; a null region
        // restores the normal shape.
        gdk_window_input_shape_combine_region(gdk_window, empty, 0, 0);
        cairo_region_destroy(empty);
      } else {
        gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
      }
      return success();
    });
  }

  // Hands the move to the window manager from the page's left press, with its
  // position and time. Once the button is up there is nothing left to drag.
  Result<void> start_dragging(const std::string& label) override {
    return with_window(label, [](WebViewWindow& w) -> Result<void> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) return make_error("no pointer to drag with");
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window));
      GdkModifierType buttons{};
      // The button state is read only when the window has a native surface; otherwise no button
      // counts as held.
      if (gdk_window != nullptr) gdk_device_get_state(pointer, gdk_window, nullptr, &buttons);
      // With the left button already up, there is nothing to drag and the call succeeds without
      // doing anything.
      if ((buttons & GDK_BUTTON1_MASK) == 0) return success();
      // The recorded left press gives the true start point and time; without one, the pointer's
      // current place and the current time are used.
      if (w.last_press && w.last_press->button == 1) {
        gtk_window_begin_move_drag(w.window, 1, w.last_press->x_root, w.last_press->y_root, w.last_press->time);
      } else {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
      }
      return success();
    });
  }

  Result<void> eval_script(const std::string& label, const std::string& script) override {
    return with_window(label, [&](WebViewWindow& w) {
      // No callback is passed, so the script's result and any error are not reported.
      webkit_web_view_evaluate_javascript(w.webview, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

  Result<void> deliver_event(const std::string& label, std::uint32_t handler_id, const Json& event) override {
    return with_window(label, [&](WebViewWindow& w) { runtime::deliver_event(w, handler_id, event); });
  }

  void open_dev_tools(const std::string& label) override {
    // An unknown label is ignored, since this operation gives no Result.
    if (auto* w = impl_.find(label)) webkit_web_inspector_show(webkit_web_view_get_inspector(w->webview));
  }

  Result<void> set_zoom(const std::string& label, double factor) override {
    return with_window(label, [&](WebViewWindow& w) { webkit_web_view_set_zoom_level(w.webview, factor); });
  }

 private:
  Result<void> resize(WebViewWindow& w, double width, double height) {
    // NaN, infinite and negative sizes are refused before any clamping.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) {
      return make_error("invalid window size");
    }
    // The size is held within the limits clamp_window_size draws from the monitors.
    const LogicalSize held = clamp_window_size({width, height}, monitors());
    // Rounding happens after clamping, with at least 1 pixel: a width of 0.4 rounds to 0 and
    // becomes 1.
    const int wi = std::max(1, static_cast<int>(std::lround(held.width)));
    const int hi = std::max(1, static_cast<int>(std::lround(held.height)));
    // A window the user cannot resize takes its size from the view's size request, so the request
    // changes with it.
    if (!gtk_window_get_resizable(w.window)) gtk_widget_set_size_request(GTK_WIDGET(w.webview), wi, hi);
    int current_w = 0, current_h = 0;
    gtk_window_get_size(w.window, &current_w, &current_h);
    // When the window already has this size nothing is pending; otherwise the request stays until
    // on_configure_event sees GTK reach it.
    if (current_w == wi && current_h == hi) {
      w.requested_size.reset();
    } else {
      w.requested_size = std::make_pair(wi, hi);
    }
    gtk_window_resize(w.window, wi, hi);
    return success();
  }

  static void on_composited_changed(GdkScreen*, gpointer data) {
    // A change in screen compositing is sent to the router as a run event with no data.
    static_cast<App::Impl*>(data)->router().dispatch_run_event(RunEvent{RunEventKind::CompositingChanged, {}});
  }

  // Runs `act` on the window `label`, or answers "window not found: <label>"
  // when there is none. `act` gives a Result, a bare value (the operation's
  // answer) or nothing (the operation succeeded).
  template <class Act, class Given = std::invoke_result_t<Act, WebViewWindow&>,
            class Answer = typename AsResult<Given>::type>
  Answer with_window(const std::string& label, Act act) const {
    WebViewWindow* w = impl_.find(label);
    // A missing window gives the error in whichever Result type the action implies.
    if (w == nullptr) return Answer(make_error("window not found: " + label));
    if constexpr (std::is_void_v<Given>) {
      act(*w);
      // An action that returns nothing counts as success.
      return success();
    } else {
      return Answer(act(*w));
    }
  }

  // A reference, so the Impl must outlive the host.
  App::Impl& impl_;
  gulong composited_changed_ = 0;
};

std::shared_ptr<GtkWindowHost> make_window_host(App::Impl& impl) { return std::make_shared<GtkWindowHost>(impl); }
// Converts to the WindowHost interface for callers that work only with it.
WindowHost& as_window_host(GtkWindowHost& host) { return host; }

}  // namespace runtime

// Internal state of the GTK backend, shared by its translation units. The
// backend turns page messages into text and back, evaluates scripts, serves
// the private scheme and runs the windows and the tray; the lifecycle and
// routing are the portable Engine's, whose hooks it implements.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "runtime/app.hpp"
#include "runtime/bridge_codec.hpp"
#include "runtime/engine.hpp"
#include "runtime/indicator_library.hpp"
#include "runtime/log.hpp"
#include "runtime/notification_flow.hpp"
#include "runtime/page_reload_limit.hpp"
#include "runtime/posted_tasks.hpp"
#include "runtime/router.hpp"
#include "runtime/window_host.hpp"

namespace runtime {

// The log target of the web-view host's own records (asset fallbacks).
inline constexpr ComponentTarget kWebviewLogTarget{"runtime::webview"};

// A page message's reply, kept until it is given (on the main thread only:
// WebKit's reply and JavaScriptCore's context must not be released elsewhere).
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js_context)
      : reply_(webkit_script_message_reply_ref(reply)), js_context_(JSC_CONTEXT(g_object_ref(js_context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) const {
    JSCValue* value = jsc_value_new_string(js_context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_context_;
};

// A page whose web process ends is loaded again at most this many times
// within this long (web_process_loss.cpp).
inline constexpr unsigned kMaxPageReloads = 3;
inline constexpr std::chrono::seconds kPageReloadWindow{60};

struct WebViewWindow {
  std::string label;
  // The address the page was first loaded from: a page whose web process
  // ended starts over from it.
  std::string page_url;
  PageReloadLimit page_reloads{kMaxPageReloads, kPageReloadWindow};
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  bool shadow = true;
  // Where the window's frame last was on screen, or where it was moved to
  // since. An unmapped X11 window has no position of its own: GTK reports the
  // one it would ask for, which is (0, 0) once the window manager placed it.
  std::optional<PhysicalPosition> last_position;
  // A resize asked for but not yet confirmed by the window manager (logical
  // pixels): X11 applies sizes later, and a save right after a resize must
  // see the size asked for.
  std::optional<std::pair<int, int>> requested_size;
  // The size (physical pixels) from before a temporary resize, while one is in effect.
  std::optional<PhysicalSize> size_before_temporary;
  // The last mouse-button press in the page: a window move the page asks for
  // starts from it, with its time, as the window manager expects.
  struct Press {
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press;
  // The current document's standing request for what the shell has for it,
  // answered as soon as something waits; while the page still hands on the
  // last answer it has none, and what comes meanwhile gathers below.
  std::unique_ptr<PendingReply> delivery_request;
  // Channel messages of the current document waiting for their hand-over,
  // and their deliveries; then the deliveries of those last handed over,
  // kept until the page asks again, having run them.
  std::vector<ChannelMessage> channel_batch;
  std::vector<Channel::Delivery> channel_deliveries;
  std::vector<Channel::Delivery> channel_deliveries_handed_over;
  bool channel_flush_scheduled = false;
  // Events for the current document waiting for their hand-over.
  std::vector<EventDeliveryMessage> event_batch;
};

class GtkWindowHost;
class GtkTray;

struct App::Impl final : EngineBackend {
  App* app = nullptr;
  Context context;
  AppOptions options;
  AppInfo info;
  // Tasks posted from any thread, run by the main loop (app.cpp). Before the
  // engine, whose workers post, so it outlives them.
  std::unique_ptr<PostedTasks> posted_tasks;
  // The start and exit, the windows' documents, routing, the worker pool
  // and the application's state.
  std::unique_ptr<Engine> engine;

  Router& router() const { return engine->router(); }

  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<WebViewWindow>> windows;  // in table order
  std::shared_ptr<GtkWindowHost> window_host;  // shared: its type is complete only in its own file
  // Opened by the first tray; declared before the trays, which call it.
  std::unique_ptr<const IndicatorLibrary> indicator_library;
  std::vector<std::shared_ptr<GtkTray>> trays;
  bool automation_view_handed_out = false;
  // Pages waiting for the first page's first paint (deferred_loads.cpp).
  struct DeferredLoad {
    WebKitWebView* view = nullptr;
    std::string uri;
  };
  std::vector<DeferredLoad> deferred_loads;
  // The fallback timer: set from the first page's load until the waiting
  // pages are released, so 0 once they have been.
  guint deferred_loads_timer = 0;
  // The pages' desktop notifications on their way to the desktop (notifications.cpp).
  NotificationFlow notification_flow;
  // While the main loop runs the posted tasks: channel messages they deliver
  // are handed to their pages when the tasks are done, in the same turn.
  bool running_posted_tasks = false;

  WebViewWindow* find(const std::string& label);
  WebViewWindow* find(WebKitWebView* view);
  WebViewWindow* find(WebKitUserContentManager* manager);

  // EngineBackend. webviews.cpp:
  void make_window(const WindowConfig& config) override;
  void show_window(const WindowConfig& config) override;
  void load(const std::string& label, const std::string& url, PageLoad when) override;
  // bridge.cpp:
  void deliver_channel_message(const std::string& label, ChannelMessage message, Channel::Delivery delivery) override;
  void forget_page(const std::string& label) override;
  // app.cpp:
  void post(std::function<void()> task) override;
  void run_loop(std::function<void()> first_turn) override;
  // Every way the process ends: the files it keeps while it runs are
  // removed, output flushed, and no destructor runs.
  [[noreturn]] void end_process(int code) override;
};

// webviews.cpp
Result<void> create_web_context(App::Impl& impl);
// Whether a page address lies on the private origin (null: no page).
bool is_private_origin(const App::Impl& impl, const char* uri);

// deferred_loads.cpp: later pages load once `first` has painted its first
// content, or after a fallback delay when it never does. watch_first_paint
// is called before `first` loads.
void watch_first_paint(App::Impl& impl, WebViewWindow& first);
void load_after_first_paint(App::Impl& impl, WebKitWebView* view, std::string uri);

// bridge.cpp: script messages in, replies, channel messages and events out.
void attach_bridge(App::Impl& impl, WebViewWindow& window);
void deliver_event(WebViewWindow& window, std::uint32_t handler_id, const Json& event);
// Hands each page whose hand-over is due the channel messages gathered for it.
void hand_over_channel_batches(App::Impl& impl);

// window_host.cpp
std::shared_ptr<GtkWindowHost> make_window_host(App::Impl& impl);
WindowHost& as_window_host(GtkWindowHost& host);
// Keeps where the window is while it is on screen, for when it is hidden.
void remember_window_position(WebViewWindow& window);
// Moves the window to the middle of its monitor's work area (the primary one before it is on screen).
Result<void> center_window(WebViewWindow& window);

// web_process_loss.cpp: a view whose web process ended loads its page again.
void attach_web_process_recovery(App::Impl& impl, WebViewWindow& window);

// notifications.cpp: desktop notifications for the private origin only; every other permission refused.
void allow_private_origin_notifications(App::Impl& impl);
void attach_notifications(App::Impl& impl, WebKitWebView* view);

// log_glue.cpp: records of the runtime's own targets.
void write_debug_record(ComponentTarget target, const std::string& message);

// tray.cpp
Result<std::shared_ptr<GtkTray>> make_tray(const IndicatorLibrary& library, TrayDescription description);
Tray& as_tray(GtkTray& tray);
void remove_tray_files(GtkTray& tray);

}  // namespace runtime

// Every page after the first loads once the first page has shown its first
// content. The views share one web process, so a second page loading at the
// same moment runs its scripts between the first page's render and its first
// frame, and the window the user looks at appears later for a page nobody
// sees yet.
#include "app_impl.hpp"
#include "runtime/log.hpp"

namespace runtime {
namespace {

// A world of its own, this purpose's: the page cannot see this handler or post to it.
constexpr const char* kWorldPurpose = "first-paint";
constexpr const char* kHandlerName = "firstPaint";
// When the first page never paints (hidden, or its load failed), the others
// load anyway after this long.
constexpr guint kFallbackMs = 5000;

constexpr const char* kFirstPaintScript = R"JS(
new PerformanceObserver((list, observer) => {
  if (!list.getEntries().some((entry) => entry.name === "first-contentful-paint")) return;
  observer.disconnect();
  window.webkit.messageHandlers.firstPaint.postMessage(null);
}).observe({ type: "paint", buffered: true });
)JS";

void load_deferred(App::Impl& impl) {
  if (impl.deferred_loads_timer != 0) {
    g_source_remove(impl.deferred_loads_timer);
    impl.deferred_loads_timer = 0;
  }
  // Taken out first: a load may run the main loop, and nothing loads twice.
  std::vector<App::Impl::DeferredLoad> loads = std::move(impl.deferred_loads);
  impl.deferred_loads.clear();
  for (const auto& load : loads) webkit_web_view_load_uri(load.view, load.uri.c_str());
}

void on_first_paint(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  load_deferred(*static_cast<App::Impl*>(data));
}

gboolean on_fallback(gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  impl.deferred_loads_timer = 0;
  // Worth a line: the first page is slow (a busy machine) or never paints.
  if (passes(LogLevel::Info, global_max_level())) {
    write_log(LogLevel::Info, kWebviewLogTarget,
              "the first page has not painted within " + std::to_string(kFallbackMs) + " ms; the other pages load now");
  }
  load_deferred(impl);
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_first_paint(App::Impl& impl, WebViewWindow& first) {
  const std::string world = impl.context.branding.script_world(kWorldPurpose);
  WebKitUserScript* script = webkit_user_script_new_for_world(kFirstPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(),
                                                              nullptr, nullptr);
  webkit_user_content_manager_add_script(first.content_manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(first.content_manager, kHandlerName, world.c_str());
  const std::string signal = std::string("script-message-received::") + kHandlerName;
  g_signal_connect(first.content_manager, signal.c_str(), G_CALLBACK(on_first_paint), &impl);
  impl.deferred_loads_timer = g_timeout_add(kFallbackMs, on_fallback, &impl);
}

void load_after_first_paint(App::Impl& impl, WebKitWebView* view, std::string uri) {
  // watch_first_paint ran when the first window was made, so no timer left
  // means the waiting pages have already been released.
  if (impl.deferred_loads_timer == 0) {
    webkit_web_view_load_uri(view, uri.c_str());
    return;
  }
  impl.deferred_loads.push_back({view, std::move(uri)});
}

}  // namespace runtime

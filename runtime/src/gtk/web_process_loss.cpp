// A web view whose web process ended (a crash, WebKit's memory limit, the
// system's out-of-memory killer) shows nothing from then on. Its page starts
// over from the address it was first loaded from, as at the start; a page
// whose process keeps dying right after each load is left alone instead of
// being relaunched in a loop. The views share one web process, so one death
// ends the pages of both.
#include "app_impl.hpp"
#include "runtime/log.hpp"

#include <algorithm>

namespace runtime {
namespace {

std::string_view what_happened(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated by the app";
  }
  return "ended";
}

// A page still waiting for the first page's first paint has not loaded yet:
// its load is still to come.
bool waits_for_first_load(const App::Impl& impl, const WebKitWebView* view) {
  return std::any_of(impl.deferred_loads.begin(), impl.deferred_loads.end(),
                     [view](const App::Impl::DeferredLoad& load) { return load.view == view; });
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  WebViewWindow* window = impl.find(view);
  if (window == nullptr) return;
  // The document died with its process: what waits for it (channel
  // messages, events, its listeners) is dropped now, as for any new
  // document, so none of it reaches the page that takes its place.
  impl.engine->document_committed(window->label);

  std::string message = "the web process of the page in window \"" + window->label + "\" " +
                        std::string(what_happened(reason));
  bool reload = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    message += "; the page is not loaded again";
  } else if (window->page_url.empty() || waits_for_first_load(impl, view)) {
    message += "; the page has not loaded yet and loads as planned";
  } else if (window->page_reloads.reload_after_loss(PageReloadLimit::Clock::now())) {
    message += "; loading the page again";
    reload = true;
  } else {
    message += "; it ended more than " + std::to_string(kMaxPageReloads) + " times within " +
               std::to_string(kPageReloadWindow.count()) + " s, so the app gave up and the page is not loaded again";
  }
  if (passes(LogLevel::Error, global_max_level())) write_log(LogLevel::Error, kWebviewLogTarget, message);
  if (reload) webkit_web_view_load_uri(view, window->page_url.c_str());
}

}  // namespace

void attach_web_process_recovery(App::Impl& impl, WebViewWindow& window) {
  g_signal_connect(window.webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
}

}  // namespace runtime

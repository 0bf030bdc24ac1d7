// The floor the benchmarks compare Quillvane against: a bare GTK window with
// one WebKitGTK view (or two, the second in a hidden window, related to the
// first as the app's settings view is) loading a small static page from a
// custom scheme, with the web context, sandbox, view settings and window
// set-up the app uses. No bridge, no bootstrap script, no UI bundle.
//
//   quillvane-bench-reference [--views 1|2] [--automation] [--ring-changes N]
//
// --automation lets WebKitWebDriver drive the first view, as the app does in
// its test build, so that start-up is measured the same way for both.
// --ring-changes N gives the page 24 member rows and lights and dims their
// rings in turn N times a second, each change on a timer set for its moment,
// as a speaking channel does to the overlay: the floor of what painting those
// changes costs, with no connection, bridge or UI bundle.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/webkit_defaults.hpp"

namespace {

constexpr const char* kScheme = "reference";

constexpr std::string_view kStaticPage = R"(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><meta name="viewport" content="width=device-width, initial-scale=1.0"><title>Reference</title>
<style>html,body{background:transparent;margin:0;font-family:ui-sans-serif,system-ui,sans-serif;color:#fff}
#root{border:1px solid #52525b;border-radius:8px;height:100vh;box-sizing:border-box;padding:8px}</style></head>
<body><div id="root"><p>Reference page</p></div></body>
</html>
)";

// The rows and rings of the ring-changing page, in two parts: the changes per
// second go between them.
constexpr std::string_view kRingPageHead = R"(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Reference</title>
<style>html,body{background:transparent;margin:0;font-family:ui-sans-serif,system-ui,sans-serif;color:#fff}
.row{display:flex;align-items:center;gap:6px;height:44px;padding:0 8px}
.ring{width:36px;height:36px;border-radius:50%;background:#5865f2;border:2px solid #27272a}
.ring.lit{border-color:#22c55e}
.name{background:rgba(24,24,27,.9);padding:2px 6px;border-radius:4px}</style></head>
<body><div id="rows"></div><script>
const rows = document.getElementById('rows');
const rings = [];
for (let i = 0; i < 24; i += 1) {
  const row = document.createElement('div');
  row.className = 'row';
  row.innerHTML = '<div class="ring"></div><span class="name">Member ' + (i + 1) + '</span>';
  rows.appendChild(row);
  rings.push(row.firstChild);
}
const perSecond = )";
constexpr std::string_view kRingPageTail = R"(;
const start = performance.now();
let changes = 0;
// For each ring lit, the time from the class change to the next animation
// frame, in ms (read by the latency benchmark).
window.__changeToFrame = [];
// Each change has a timer of its own, set for the moment it is due, so the
// page wakes only as often as its rings change; a late timer leaves the next
// change due at once.
function change() {
  const changed = performance.now();
  if (rings[changes % rings.length].classList.toggle('lit')) {
    requestAnimationFrame(() => window.__changeToFrame.push(performance.now() - changed));
  }
  changes += 1;
  setTimeout(change, Math.max(0, start + (changes * 1000) / perSecond - performance.now()));
}
setTimeout(change, 1000 / perSecond);
</script></body>
</html>
)";

struct Options {
  int views = 1;
  bool automation = false;
  int ring_changes = 0;
};

struct Reference {
  WebKitWebContext* context = nullptr;
  std::vector<WebKitWebView*> views;
  bool automation_view_handed_out = false;
  std::string page;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const std::string& page = static_cast<Reference*>(data)->page;
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& reference = *static_cast<Reference*>(data);
  if (reference.automation_view_handed_out || reference.views.empty()) return nullptr;
  reference.automation_view_handed_out = true;
  return reference.views.front();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quillvane-bench-reference");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

WebKitWebView* make_view(Reference& reference, bool automation, const char* url, bool visible, int width,
                         int height) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GObject* object = reference.views.empty()
                        ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", reference.context,
                                                             "user-content-manager", content,
                                                             "is-controlled-by-automation", automation, nullptr))
                        : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                                             reference.views.front(), "user-content-manager", content,
                                                             "is-controlled-by-automation", automation, nullptr));
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(object);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
  if (visible) gtk_widget_show(window);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  if (automation) g_signal_connect(view, "close", G_CALLBACK(gtk_main_quit), nullptr);
  reference.views.push_back(view);
  webkit_web_view_load_uri(view, url);
  return view;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    } else if (std::strcmp(argv[i], "--views") == 0 && i + 1 < argc) {
      options.views = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--ring-changes") == 0 && i + 1 < argc) {
      options.ring_changes = std::atoi(argv[++i]);
      if (options.ring_changes <= 0) return false;
    } else {
      return false;
    }
  }
  return options.views == 1 || options.views == 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--views 1|2] [--automation] [--ring-changes N]\n", argv[0]);
    return 2;
  }
  runtime::choose_webkit_defaults();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open a display\n");
    return 1;
  }

  const char* data_home = g_get_user_data_dir();
  const std::string base = std::string(data_home) + "/quillvane-bench-reference";
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", (base + "/webview").c_str(), "base-cache-directory",
                                      (base + "/webview-cache").c_str(), nullptr);
  Reference reference;
  reference.page = options.ring_changes > 0
                       ? std::string(kRingPageHead) + std::to_string(options.ring_changes) + std::string(kRingPageTail)
                       : std::string(kStaticPage);
  reference.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(reference.context, TRUE);
  webkit_web_context_set_cache_model(reference.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(reference.context, kScheme, on_scheme_request, &reference, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(reference.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(reference.context, TRUE);
    g_signal_connect(reference.context, "automation-started", G_CALLBACK(on_automation_started), &reference);
  }

  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  g_unix_signal_add(SIGINT, on_quit_signal, nullptr);

  make_view(reference, options.automation, "reference://localhost/", true, 420, 600);
  if (options.views == 2) make_view(reference, options.automation, "reference://localhost/#second", false, 600, 400);

  gtk_main();
  return 0;
}

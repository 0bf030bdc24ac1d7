// The floor the benchmarks compare Quillvane against: a bare GTK window with
// one WebKitGTK view (or two, the second in a hidden window, related to the
// first as the app's settings view is) loading a small static page from a
// custom scheme, with the web context, sandbox, view settings and window
// set-up the app uses. No bridge, no bootstrap script, no UI bundle.
//
//   quillvane-bench-reference [--views 1|2] [--automation] [--ring-changes N] [--changes-from-shell]
//                             [--page FILE [--second-page FILE]]
//
// --automation lets WebKitWebDriver drive the first view, as the app does in
// its test build, so that start-up is measured the same way for both.
// --ring-changes N gives the page the user's row and 24 member rows, placed
// as the overlay's are, and lights and dims the members' rings in turn N
// times a second, each change on a timer set for its moment,
// as a speaking channel does to the overlay: the floor of what painting those
// changes costs, with no connection, bridge or UI bundle.
// --changes-from-shell has this process, not the page, time the changes, and
// hand each to the page in one call carrying a speaking event's text, which
// the page parses before it lights or dims the ring it names: the floor with
// the one hand-over per event that a program whose connection lives outside
// its page cannot avoid.
// --page FILE serves the file's text, read once at start, in place of the
// built-in static page: the benches hand it a copy of the app's overlay as a
// document without script, the floor of what its content costs, or as the
// React floor page, the floor of what that content costs rendered by React.
// --second-page FILE (with --views 2 and --page) serves the file's text to
// the second view instead: the app's settings page is not its overlay.
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The user id of the first member row's member: the page finds a member's
// row by its id less this one.
constexpr gint64 kFirstMemberId = 7000;

// The rows and rings of the ring-changing page, in two parts: the changes per
// second and the first member's id (`firstMemberId`) go between them. The
// rows lie where the overlay's lie in its window of a 25-member channel (the
// user's own row under the title bar's height, then the 24 others, 44 px
// apart, rings of 36 px), so the same members' rings are on screen in both
// and a change off screen costs neither a frame.
constexpr std::string_view kRingPageHead = R"(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Reference</title>
<style>html,body{background:transparent;margin:0;font-family:ui-sans-serif,system-ui,sans-serif;color:#fff}
.row{display:flex;align-items:center;gap:6px;height:44px;padding:0 8px}
.ring{width:32px;height:32px;border-radius:50%;background:#5865f2;border:2px solid #27272a}
.ring.lit{border-color:#22c55e}
.name{background:rgba(24,24,27,.9);padding:2px 6px;border-radius:4px}
body{overflow:hidden}
#rows{box-sizing:border-box;padding-top:57px;max-height:100vh;overflow:clip}</style></head>
<body><div id="rows"></div><script>
const rows = document.getElementById('rows');
const addRow = (name) => {
  const row = document.createElement('div');
  row.className = 'row';
  row.innerHTML = '<div class="ring"></div><span class="name">' + name + '</span>';
  rows.appendChild(row);
  return row.firstChild;
};
addRow('You');
const rings = [];
for (let i = 0; i < 24; i += 1) rings.push(addRow('Member ' + (i + 1)));
const perSecond = )";
// The page's rings changed from its own timers.
constexpr std::string_view kRingPageTimersTail = R"(;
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

// The page's rings changed by calls from this process: each call hands over
// one speaking event's text, and the ring of the member it names follows it.
constexpr std::string_view kRingPageCallsTail = R"(;
window.__changeToFrame = [];
window.__speaking = (text) => {
  const changed = performance.now();
  const frame = JSON.parse(text);
  const ring = rings[Number(frame.data.user_id) - firstMemberId];
  const lit = frame.evt === 'SPEAKING_START';
  ring.classList.toggle('lit', lit);
  if (lit) requestAnimationFrame(() => window.__changeToFrame.push(performance.now() - changed));
};
</script></body>
</html>
)";

// The page function each change calls, and the name of its one argument.
constexpr std::string_view kSpeakingCall = "window.__speaking(event);";
constexpr const char* kSpeakingArgument = "event";

struct Options {
  int views = 1;
  bool automation = false;
  int ring_changes = 0;
  bool changes_from_shell = false;
  std::string page_file;
  std::string second_page_file;
};

struct Reference {
  WebKitWebContext* context = nullptr;
  std::vector<WebKitWebView*> views;
  bool automation_view_handed_out = false;
  std::string page;
  // What the second view is served when it differs from `page`.
  std::optional<std::string> second_page;
  // Changes timed by this process (--changes-from-shell): their rate, when
  // the first was due, and how many have been handed over.
  int changes_per_second = 0;
  gint64 changes_start_us = 0;
  gint64 changes_made = 0;
};

// The second view asks for kSecondPagePath; every other address gets the one page.
constexpr std::string_view kSecondPagePath = "/second";

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& reference = *static_cast<Reference*>(data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const bool second = reference.second_page.has_value() && path != nullptr && path == kSecondPagePath;
  const std::string& page = second ? *reference.second_page : reference.page;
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

void on_speaking_call_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
}

void schedule_next_change(Reference& reference);

// Hands the page the next change, a speaking event of the 24 members in
// turn, each lit and then dimmed, as the app's speaking load sends them.
gboolean make_change(gpointer data) {
  auto& reference = *static_cast<Reference*>(data);
  const gint64 n = reference.changes_made++;
  const gint64 member = n % 24;
  const bool starts = (n / 24) % 2 == 0;
  const std::string event = std::string(R"({"cmd":"DISPATCH","data":{"channel_id":"500","user_id":")") +
                            std::to_string(kFirstMemberId + member) + R"("},"evt":")" +
                            (starts ? "SPEAKING_START" : "SPEAKING_STOP") + R"(","nonce":null})";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", kSpeakingArgument, g_variant_new_string(event.c_str()));
  GVariant* call_arguments = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(reference.views.front(), kSpeakingCall.data(),
                                                 static_cast<gssize>(kSpeakingCall.size()), call_arguments, nullptr,
                                                 nullptr, nullptr, on_speaking_call_done, nullptr);
  g_variant_unref(call_arguments);
  schedule_next_change(reference);
  return G_SOURCE_REMOVE;
}

// A timer for the moment the next change is due (at once when late), so this
// process wakes as often as a ring changes, and no more.
void schedule_next_change(Reference& reference) {
  const gint64 due_us =
      reference.changes_start_us + (reference.changes_made + 1) * G_USEC_PER_SEC / reference.changes_per_second;
  const gint64 wait_ms = std::max<gint64>(0, (due_us - g_get_monotonic_time()) / 1000);
  g_timeout_add(static_cast<guint>(wait_ms), make_change, &reference);
}

void on_page_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& reference = *static_cast<Reference*>(data);
  if (event != WEBKIT_LOAD_FINISHED || reference.changes_start_us != 0) return;
  reference.changes_start_us = g_get_monotonic_time();
  schedule_next_change(reference);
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
    } else if (std::strcmp(argv[i], "--changes-from-shell") == 0) {
      options.changes_from_shell = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      options.page_file = argv[++i];
    } else if (std::strcmp(argv[i], "--second-page") == 0 && i + 1 < argc) {
      options.second_page_file = argv[++i];
    } else {
      return false;
    }
  }
  if (options.changes_from_shell && options.ring_changes == 0) return false;
  if (!options.page_file.empty() && options.ring_changes != 0) return false;
  if (!options.second_page_file.empty() && (options.page_file.empty() || options.views != 2)) return false;
  return options.views == 1 || options.views == 2;
}

bool read_page(const std::string& file, std::string& page) {
  gchar* text = nullptr;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &text, nullptr, &error)) {
    std::fprintf(stderr, "cannot read the page %s: %s\n", file.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  page = text;
  g_free(text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--views 1|2] [--automation] [--ring-changes N [--changes-from-shell] | --page FILE "
                 "[--second-page FILE]]\n",
                 argv[0]);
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
  if (!options.page_file.empty()) {
    if (!read_page(options.page_file, reference.page)) return 1;
    if (!options.second_page_file.empty() && !read_page(options.second_page_file, reference.second_page.emplace())) {
      return 1;
    }
  } else if (options.ring_changes == 0) {
    reference.page = std::string(kStaticPage);
  } else {
    reference.page = std::string(kRingPageHead) + std::to_string(options.ring_changes) +
                     ";\nconst firstMemberId = " + std::to_string(kFirstMemberId) +
                     std::string(options.changes_from_shell ? kRingPageCallsTail : kRingPageTimersTail);
  }
  reference.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(reference.context, TRUE);
  webkit_web_context_set_cache_model(reference.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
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

  WebKitWebView* first = make_view(reference, options.automation, "reference://localhost/", true, 420, 600);
  if (options.changes_from_shell) {
    reference.changes_per_second = options.ring_changes;
    g_signal_connect(first, "load-changed", G_CALLBACK(on_page_loaded), &reference);
  }
  if (options.views == 2) make_view(reference, options.automation, "reference://localhost/second#second", false, 600, 400);

  gtk_main();
  return 0;
}

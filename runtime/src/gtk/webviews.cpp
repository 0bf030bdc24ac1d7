// The web context shared by both windows, the private URI scheme that serves
// the asset table, and the creation of the windows with their web views.
#include "app_impl.hpp"
#include "runtime/page_origin.hpp"

namespace runtime::generated {
// The bootstrap script's text, which bootstrap_script combines with each window's page
// configuration and the branding.
extern const std::string_view kPageBootstrap;
}

namespace runtime {

namespace {

// ---------------------------------------------------------------------------
// The private scheme: every request is answered from the asset table.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is passed on as an empty string, so the asset table always gets a string to resolve
  // against the router's page origin.
  AssetResponse response = resolve_asset_request(impl.context.assets, uri != nullptr ? uri : "", impl.router().page_origin());
  for (const std::string& record : response.debug_records) {
    write_debug_record(kWebviewLogTarget, record);
  }
  // The size is read before the body is moved out of the response, since the moved-from vector no
  // longer gives it.
  const size_t size = response.body.size();
  // The body moves to the heap so the GBytes can point at its data without a copy; the free
  // function, given the vector itself as its user data, deletes it when the last reference to the
  // bytes goes.
  auto body = std::make_unique<std::vector<unsigned char>>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { std::unique_ptr<std::vector<unsigned char>> owned(static_cast<std::vector<unsigned char>*>(p)); },
      body.get());
  // From here the GBytes free function owns the vector; releasing the unique_ptr keeps it from
  // being deleted a second time.
  body.release();
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The body's size is given as the stream's length, so WebKit knows where the body ends.
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", response.allow_origin.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership of the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // The request has been finished with the reply, so the references taken in this function are
  // given back.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---------------------------------------------------------------------------
// Navigation stays on the private origin; new windows are never opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  const auto& impl = *static_cast<const App::Impl*>(data);
  // Returning TRUE marks the decision as handled, so WebKit opens no window of its own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A null URI is never on the private origin, and g_strcmp0 accepts null, so a navigation
    // without a URI is refused as well; about:blank is the one address allowed off the origin.
    if (!is_private_origin(impl, uri) && g_strcmp0(uri, "about:blank") != 0) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE leaves every other decision, including allowed navigations and responses, to WebKit's
  // default handling.
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only the commit matters: at that point the new document replaces the old, and the engine is
  // told by the window's label; views not among the windows are ignored.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& impl = *static_cast<App::Impl*>(data);
  if (WebViewWindow* window = impl.find(view)) impl.engine->document_committed(window->label);
}

gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  for (auto& window : impl.windows) {
    if (GTK_WIDGET(window->window) != widget) continue;
    // TRUE stops GTK from destroying the window, so it closes only when the engine's
    // close_requested agrees; a widget that is not one of the windows closes as usual.
    return impl.engine->close_requested(window->label) ? FALSE : TRUE;
  }
  return FALSE;
}

// Remembers each press in a page, so that a move the page asks for right after
// starts from the press itself; the page still receives the press.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  // Double and triple presses arrive as their own event types and leave the stored press as it
  // was.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (WebViewWindow* window = impl.find(WEBKIT_WEB_VIEW(widget))) {
    // The root coordinates and the event time are kept so that start_dragging can hand the window
    // manager this press instead of the pointer's later position.
    window->last_press = WebViewWindow::Press{event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                              event->time};
  }
  // FALSE lets the press go on to the page.
  return FALSE;
}

gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  for (auto& window : impl.windows) {
    if (GTK_WIDGET(window->window) != widget) continue;
    // requested_size is set by a resize that GTK has not applied yet; while it is set, inner_size
    // answers with it.
    if (window->requested_size) {
      // The configure signal runs before GTK takes the new size in; look once it has.
      g_idle_add_full(
          G_PRIORITY_HIGH_IDLE,
          [](gpointer data) -> gboolean {
            auto* w = static_cast<WebViewWindow*>(data);
            int width = 0, height = 0;
            gtk_window_get_size(w->window, &width, &height);
            // The request is dropped only when GTK's size matches it exactly, for example 800×600
            // asked and 800×600 reported; any other size keeps it pending.
            if (w->requested_size && *w->requested_size == std::make_pair(width, height)) w->requested_size.reset();
            return G_SOURCE_REMOVE;
          },
          window.get(), nullptr);
    }
    // Each configure records where the window now is, so a later hide still knows its place.
    remember_window_position(*window);
    if (auto position = impl.app->windows().outer_position(window->label)) {
      // The engine learns the outer position in physical pixels, the same value outer_position
      // reports.
      impl.engine->window_positioned(window->label, *position);
    }
  }
  // FALSE lets GTK carry on with its own configure handling.
  return FALSE;
}

// ---------------------------------------------------------------------------
// The page bootstrap, called with what the router hands this window's page.
std::string bootstrap_script(const App::Impl& impl, const std::string& label) {
  return page_bootstrap_script(generated::kPageBootstrap, impl.router().page_config(label), impl.context.branding);
}

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  // Rejects pixel data that is not exactly width × height × 4 bytes (a 32×32 icon needs 4096) and
  // a zero width; a null return leaves the window without an icon.
  if (icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4 || icon.width == 0) return nullptr;
  // The bytes point at icon.rgba without copying, so the pixbuf reads that vector for as long as
  // it lives.
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  // Non-premultiplied RGBA with an alpha channel, 8 bits per sample and rows of width × 4 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The pixbuf holds its own reference to the bytes, so dropping this one does not free them.
  g_bytes_unref(bytes);
  return pixbuf;
}

#ifdef RUNTIME_WEBDRIVER
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  // The session drives the overlay's view, once; it gets no further windows.
  if (impl.automation_view_handed_out || impl.windows.empty()) return nullptr;
  // The flag makes any later request for a view from the session answer null.
  impl.automation_view_handed_out = true;
  return impl.windows.front()->webview;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  // The session is named after the product; it keeps the info, so the reference created here is
  // dropped once it is set.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl.info.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void on_webview_close(WebKitWebView* view, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  // Closing the first window's view, as a WebDriver session does, asks the app to exit with code
  // 0; closing any other view does nothing here.
  if (!impl.windows.empty() && impl.windows.front()->webview == view) impl.app->request_exit(0);
}
#endif

}  // namespace

bool is_private_origin(const App::Impl& impl, const char* uri) {
  // A null URI is never on the private origin.
  return uri != nullptr && is_on_origin(uri, impl.router().page_origin());
}

Result<void> create_web_context(App::Impl& impl) {
  auto local = impl.app->app_local_data_dir();
  // Without an app-local data directory no web context is made, and the error is passed up.
  if (!local) return local.error();
  // Site data and cache live in two sibling directories under the app's local data directory.
  const std::string data_dir = (*local / "webview").string();
  const std::string cache_dir = (*local / "webview-cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The context keeps the data manager, so the reference created here is dropped straight after.
  impl.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Renderers run in WebKit's bubblewrap sandbox.
  webkit_web_context_set_sandbox_enabled(impl.web_context, TRUE);
  // The document-viewer model turns WebKit's memory cache off, and then every
  // image element loads and decodes a picture of its own even when the page
  // shows the same one many times: a channel's rows each held their own copy
  // of the default avatar (25 rows, about 9 MiB). This model keeps one copy per
  // picture, and lets the network process keep the avatars it fetched in the
  // cache directory.
  webkit_web_context_set_cache_model(impl.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  // Every request on the app's scheme goes to on_scheme_request, with impl as its data; impl must
  // outlive the context.
  webkit_web_context_register_uri_scheme(impl.web_context, impl.context.scheme.c_str(), on_scheme_request, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
  // The scheme counts as secure and CORS-enabled, so pages served from it are not treated as
  // insecure content.
  webkit_security_manager_register_uri_scheme_as_secure(security, impl.context.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, impl.context.scheme.c_str());
  allow_private_origin_notifications(impl);

#ifdef RUNTIME_WEBDRIVER
  // Automation is allowed only when the option asks for it, and each session that starts is set up
  // by on_automation_started.
  if (impl.options.automation) {
    webkit_web_context_set_automation_allowed(impl.web_context, TRUE);
    g_signal_connect(impl.web_context, "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
#endif
  return success();
}

void App::Impl::make_window(const WindowConfig& config) {
  App::Impl& impl = *this;
  // Null for the first window; any later window's view is created related to the first window's
  // view.
  WebKitWebView* first_view = impl.windows.empty() ? nullptr : impl.windows.front()->webview;
  auto window = std::make_unique<WebViewWindow>();
  window->label = config.label;
  window->shadow = config.shadow;
  window->content_manager = webkit_user_content_manager_new();

  // The bootstrap script goes into the top frame at document start, so it runs before any of the
  // page's own scripts.
  const std::string script = bootstrap_script(impl, config.label);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window->content_manager, user_script);
  // The content manager keeps the script, so the reference created here is dropped.
  webkit_user_script_unref(user_script);

  // Both views share one web process and one data store: the second one is
  // created related to the first. Each keeps its own content manager, so
  // the bridge still knows which window a message came from.
  const bool automation = impl.options.automation;
  // Only the first view is given the web context directly; a related view takes its context from
  // the first.
  GObject* view = first_view == nullptr
                      ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                                           "user-content-manager", window->content_manager,
                                                           "is-controlled-by-automation", automation, nullptr))
                      : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view,
                                                           "user-content-manager", window->content_manager,
                                                           "is-controlled-by-automation", automation, nullptr));
  window->webview = WEBKIT_WEB_VIEW(view);

  WebKitSettings* settings = webkit_web_view_get_settings(window->webview);
  // Developer tools are always available; scripted pop-ups, back and forward swipes and file-URL
  // access are turned off.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // Without a configured user agent, WebKit's default one stays.
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

  window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* gtk_window = window->window;
  gtk_window_set_title(gtk_window, config.title.c_str());
  // The default size is in logical pixels.
  gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
  if (!config.resizable) {
    // A window the user cannot resize keeps the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(window->webview), static_cast<int>(config.width),
                                static_cast<int>(config.height));
  }
  if (config.min_width || config.min_height || config.max_width || config.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
      // A missing minimum dimension becomes 0, so only the given one limits the size.
      geometry.min_width = static_cast<int>(config.min_width.value_or(0));
      geometry.min_height = static_cast<int>(config.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      // A missing maximum becomes G_MAXINT: with only max_width 800, the window can grow to 800
      // wide and any height.
      geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXINT));
      geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXINT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    // A null geometry widget applies the hints to the window as a whole.
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_accept_focus(gtk_window, TRUE);
  gtk_window_set_focus_on_map(gtk_window, config.focus);
  // Sticking the window shows it on every workspace.
  if (config.visible_on_all_workspaces) gtk_window_stick(gtk_window);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // A position is applied only when both x and y are given.
  if (config.x && config.y) gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  // X has no position for a window that was never on screen, so one made hidden without a place of its own
  // gets one now: a position recorded before its first showing is then where it will open.
  if (!config.visible && !config.center && !(config.x && config.y)) (void)center_window(*window);
  // The window holds its own reference to the icon, so ours is dropped.
  if (GdkPixbuf* icon = icon_pixbuf(impl.context.default_icon)) {
    gtk_window_set_icon(gtk_window, icon);
    g_object_unref(icon);
  }
  if (config.transparent) {
    // The RGBA visual is used only when the screen offers one; the window and the view background
    // are cleared either way.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(gtk_window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(gtk_window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk_window), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->webview, &clear);
  }
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->webview));
  gtk_widget_show(GTK_WIDGET(window->webview));

  // Which frame buttons the window manager offers.
  gtk_widget_realize(GTK_WIDGET(gtk_window));
  // Realizing the window gives it a native surface, so the frame functions can be set before it is
  // shown; moving is always offered.
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window))) {
    int functions = GDK_FUNC_MOVE;
    if (config.resizable) functions |= GDK_FUNC_RESIZE;
    if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (config.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
  }

  // Every handler receives impl, so impl must outlive the window and its view.
  g_signal_connect(window->webview, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(window->webview, "load-changed", G_CALLBACK(on_load_changed), &impl);
  attach_notifications(impl, window->webview);
  attach_web_process_recovery(impl, *window);
  g_signal_connect(window->webview, "button-press-event", G_CALLBACK(on_button_press), &impl);
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete_event), &impl);
  g_signal_connect(gtk_window, "configure-event", G_CALLBACK(on_configure_event), &impl);
#ifdef RUNTIME_WEBDRIVER
  g_signal_connect(window->webview, "close", G_CALLBACK(on_webview_close), &impl);
#endif

  // The reference is taken before the unique_ptr is moved into the list; the object stays where it
  // is on the heap, so the reference stays valid.
  WebViewWindow& ref = *window;
  impl.windows.push_back(std::move(window));
  attach_bridge(impl, ref);
}

void App::Impl::show_window(const WindowConfig& config) {
  WebViewWindow* window = find(config.label);
  // A label with no window does nothing.
  if (window == nullptr) return;
  // Maximizing and fullscreen are requested before showing, so the window can appear already in
  // that state.
  if (config.maximized) gtk_window_maximize(window->window);
  if (config.fullscreen) gtk_window_fullscreen(window->window);
  if (config.visible) gtk_widget_show(GTK_WIDGET(window->window));
}

void App::Impl::load(const std::string& label, const std::string& url, PageLoad when) {
  WebViewWindow* window = find(label);
  if (window == nullptr) return;
  // The address is stored before any load, so the page can be loaded again from it after its web
  // process is lost.
  window->page_url = url;
  // The load is deferred until the first page has painted, and nothing more is done here.
  if (when == PageLoad::AfterFirstPaint) return load_after_first_paint(*this, window->webview, url);
  // The first of several pages is loaded now, with its first paint watched so deferred loads can
  // start after it.
  if (when == PageLoad::FirstOfSeveral) watch_first_paint(*this, *window);
  webkit_web_view_load_uri(window->webview, url.c_str());
}

}  // namespace runtime

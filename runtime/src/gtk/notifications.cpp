// Desktop notifications of the pages: only the private origin may show them,
// and they go to the desktop's notification service on the session bus
// (org.freedesktop.Notifications). Every other permission a page asks for is
// refused. The flow is bounded (NotificationFlow): a few calls in flight at
// most, a tagged notification replaces its predecessor in place, and each
// kind of failure is logged once.
#include <memory>
#include <string>

#include "app_impl.hpp"
#include "runtime/log.hpp"

namespace runtime {

namespace {

constexpr ComponentTarget kNotificationsLogTarget{"runtime::notifications"};
constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Writes `message` unless a failure of `kind` was written before.
void warn_once(NotificationFlow& flow, const std::string& kind, const std::string& message) {
  if (!flow.first_of_kind(kind)) return;
  if (!passes(LogLevel::Warn, global_max_level())) return;
  write_log(LogLevel::Warn, kNotificationsLogTarget, message + " (further failures of this kind are not logged)");
}

// A D-Bus failure's kind: where it happened and what it was, not its text
// (which may name a call's serial or a time).
std::string failure_kind(const char* stage, const GError* error) {
  return std::string(stage) + ":" + g_quark_to_string(error->domain) + ":" + std::to_string(error->code);
}

// The page's notification is closed once the desktop has it (or it was
// dropped): WebKit keeps every notification, and the page its object, until
// it closes. Closed from the main loop, never inside WebKit's own signal.
void close_later(WebKitNotification* notification) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        webkit_notification_close(WEBKIT_NOTIFICATION(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(notification), g_object_unref);
}

// One notification on its way to the service: the bus, then the service's
// capabilities (is the body read as markup?), then the notification itself.
// It holds one of the flow's slots until it ends, however it ends.
struct PendingNotification {
  NotificationFlow& flow;
  WebKitNotification* notification;
  std::string app_name;
  std::string title;
  std::string body;
  std::string tag;
  GDBusConnection* bus = nullptr;

  PendingNotification(NotificationFlow& f, WebKitNotification* n)
      : flow(f), notification(WEBKIT_NOTIFICATION(g_object_ref(n))) {}
  ~PendingNotification() {
    flow.finished();
    close_later(notification);
    g_object_unref(notification);
    if (bus != nullptr) g_object_unref(bus);
  }
  PendingNotification(const PendingNotification&) = delete;
  PendingNotification& operator=(const PendingNotification&) = delete;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    warn_once(pending->flow, failure_kind("notify", error),
              std::string("the desktop notification was not shown: ") + error->message);
    g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  pending->flow.remember_shown(pending->tag, id);
  g_variant_unref(reply);
}

void send_notification(std::unique_ptr<PendingNotification> pending, bool body_is_markup) {
  // A service that reads the body as markup would turn names like "<b>x</b>" into
  // formatting; escaped, the body reaches the user as the plain text it is.
  std::string body = pending->body;
  if (body_is_markup) {
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // A notification with a tag takes the place of the one shown under that tag.
  const guint32 replaces = pending->flow.shown_under(pending->tag);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", pending->app_name.c_str(), replaces, "",
                                       pending->title.c_str(), body.c_str(), &actions, &hints, -1);
  GDBusConnection* bus = pending->bus;
  g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, pending.release());
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // No service on the bus: the notification is dropped, nothing else fails.
    warn_once(pending->flow, failure_kind("capabilities", error),
              std::string("no desktop notification service answers: ") + error->message);
    g_error_free(error);
    return;
  }
  bool markup = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  send_notification(std::move(pending), markup);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  pending->bus = g_bus_get_finish(result, &error);
  if (pending->bus == nullptr) {
    warn_once(pending->flow, failure_kind("bus", error),
              std::string("the desktop notification was not shown: no session bus: ") + error->message);
    g_error_free(error);
    return;
  }
  GDBusConnection* bus = pending->bus;
  g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities, pending.release());
}

const char* text_or_empty(const gchar* text) { return text != nullptr ? text : ""; }

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  // Handled here in every case, so WebKit never shows one by its own means.
  if (!is_private_origin(impl, webkit_web_view_get_uri(view))) return TRUE;
  if (!impl.notification_flow.start()) {
    warn_once(impl.notification_flow, "busy",
              "desktop notifications are dropped while " + std::to_string(impl.notification_flow.in_flight()) +
                  " wait for the notification service");
    close_later(notification);
    return TRUE;
  }
  auto pending = std::make_unique<PendingNotification>(impl.notification_flow, notification);
  pending->app_name = impl.info.product_name;
  pending->title = text_or_empty(webkit_notification_get_title(notification));
  pending->body = text_or_empty(webkit_notification_get_body(notification));
  pending->tag = text_or_empty(webkit_notification_get_tag(notification));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, pending.release());
  return TRUE;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto& impl = *static_cast<const App::Impl*>(data);
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && is_private_origin(impl, webkit_web_view_get_uri(view))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// Without this, WebKit answers a page's permission query "denied" before the
// view is ever asked; the private origin is the only one allowed.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer data) {
  const auto& impl = *static_cast<const App::Impl*>(data);
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(impl.router().page_origin().c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

}  // namespace

void allow_private_origin_notifications(App::Impl& impl) {
  g_signal_connect(impl.web_context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), &impl);
}

void attach_notifications(App::Impl& impl, WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &impl);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), &impl);
}

}  // namespace runtime

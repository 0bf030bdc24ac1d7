#include "tray_registration.hpp"

#include "runtime/log.hpp"

namespace runtime {

namespace {
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Long enough for the library's own registration on a loaded machine to be
// confirmed first in the usual case; short enough that a user does not look
// for a missing icon.
constexpr guint kGraceMilliseconds = 3000;
constexpr ComponentTarget kTrayLogTarget{"tray"};
}  // namespace

TrayRegistration::TrayRegistration(std::string item_path) : item_path_(std::move(item_path)) {
  name_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                 on_watcher_vanished, this, nullptr);
}

TrayRegistration::~TrayRegistration() {
  cancel_grace();
  if (call_ != nullptr) {
    g_cancellable_cancel(call_);
    g_object_unref(call_);
  }
  g_bus_unwatch_name(name_watch_);
}

void TrayRegistration::library_connection_changed(bool connected) {
  registered_ = connected;
  if (connected) cancel_grace();
}

void TrayRegistration::cancel_grace() {
  if (grace_timer_ != 0) g_source_remove(grace_timer_);
  grace_timer_ = 0;
}

void TrayRegistration::on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer data) {
  auto* self = static_cast<TrayRegistration*>(data);
  self->bus_ = bus;
  // The library may have registered the item with this watcher before its
  // name reached us: that confirmation stands.
  if (self->registered_) return;
  self->cancel_grace();
  self->grace_timer_ = g_timeout_add(kGraceMilliseconds, on_grace_over, self);
}

void TrayRegistration::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<TrayRegistration*>(data);
  self->bus_ = nullptr;
  // The next watcher knows nothing of the item until it is registered with it.
  self->registered_ = false;
  self->cancel_grace();
}

gboolean TrayRegistration::on_grace_over(gpointer data) {
  auto* self = static_cast<TrayRegistration*>(data);
  self->grace_timer_ = 0;
  if (self->registered_ || self->bus_ == nullptr || self->call_ != nullptr) return G_SOURCE_REMOVE;
  write_log(LogLevel::Info, kTrayLogTarget, "the tray item was not registered with the status notifier watcher; registering it");
  self->call_ = g_cancellable_new();
  g_dbus_connection_call(self->bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", self->item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         self->call_, on_registered, self);
  return G_SOURCE_REMOVE;
}

void TrayRegistration::on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the guard is gone
  }
  auto* self = static_cast<TrayRegistration*>(data);
  g_clear_object(&self->call_);
  if (reply != nullptr) {
    g_variant_unref(reply);
    self->registered_ = true;
    return;
  }
  write_log(LogLevel::Warn, kTrayLogTarget,
            std::string("the status notifier watcher refused the tray item: ") + error->message);
  g_error_free(error);
}

}  // namespace runtime

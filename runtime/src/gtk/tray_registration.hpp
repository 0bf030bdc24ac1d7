// Makes sure a StatusNotifierWatcher learns of the tray item.
//
// The indicator library exports the item on the session bus and then asks the
// watcher to list it. Under load that request is sometimes never sent: the
// item stays exported, the watcher never hears of it, and the user has no
// tray icon (so no Quit, Settings or Pin). This guard follows the watcher's
// name; when a watcher is present and the library has not confirmed the
// registration within a grace period, it sends the registration itself.
// A second registration of the same item is harmless to a watcher.
#pragma once

#include <gio/gio.h>

#include <string>

namespace runtime {

class TrayRegistration {
 public:
  // `item_path`: where the library exports the item on the session bus.
  explicit TrayRegistration(std::string item_path);
  ~TrayRegistration();
  TrayRegistration(const TrayRegistration&) = delete;
  TrayRegistration& operator=(const TrayRegistration&) = delete;

  // The library's report that the watcher accepted (or lost) the item.
  void library_connection_changed(bool connected);

 private:
  static void on_watcher_appeared(GDBusConnection* bus, const char* name, const char* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection* bus, const char* name, gpointer self);
  static gboolean on_grace_over(gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  void cancel_grace();

  std::string item_path_;
  guint name_watch_ = 0;
  guint grace_timer_ = 0;
  GDBusConnection* bus_ = nullptr;  // while a watcher is present; owned by the name watch
  GCancellable* call_ = nullptr;    // our own registration in flight
  bool registered_ = false;
};

}  // namespace runtime

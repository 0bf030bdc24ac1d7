/*
 * Shows and focuses the "settings" window, then optionally sends it the update event; or hides it.
 * Every window call's result is ignored.
 */
#include "commands/settings_window.hpp"

#include "commands/shell_events.hpp"

namespace quillvane {

void open_settings(CommandHost& host, bool update) {
  (void)host.windows().show("settings");
  (void)host.windows().focus("settings");
  if (update) host.emit(kShowUpdateModal, nullptr, "settings");
}

void close_settings(CommandHost& host) { (void)host.windows().hide("settings"); }

}  // namespace quillvane

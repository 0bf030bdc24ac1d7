#include "commands/settings_window.hpp"

namespace quillvane {

void open_settings(CommandHost& host, bool update) {
  (void)host.windows().show("settings");
  (void)host.windows().focus("settings");
  if (update) host.emit("show_update_modal", nullptr, "settings");
}

void close_settings(CommandHost& host) { (void)host.windows().hide("settings"); }

void zoom_window(CommandHost& host, double scale_factor) { (void)host.windows().set_zoom("main", scale_factor); }

}  // namespace quillvane

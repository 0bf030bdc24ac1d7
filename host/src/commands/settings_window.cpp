#include "commands/settings_window.hpp"

namespace quillvane {

void open_settings(runtime::App& app, bool update) {
  (void)app.windows().show("settings");
  (void)app.windows().focus("settings");
  if (update) app.emit("show_update_modal", nullptr, "settings");
}

void close_settings(runtime::App& app) { (void)app.windows().hide("settings"); }

void zoom_window(runtime::App& app, double scale_factor) { (void)app.windows().set_zoom("main", scale_factor); }

}  // namespace quillvane

#include "tray/tray.hpp"

#include "commands/app_command_host.hpp"
#include "commands/pin.hpp"
#include "main/window_state_save.hpp"
#include "tray/pin_look.hpp"

namespace quillvane {

runtime::Result<void> create_tray(runtime::App& app) {
  const std::string version_text = "Quillvane v" + app.context().package.version.to_string();
  runtime::TrayDescription description;
  description.id = kTrayId;
  description.menu = {
      {"toggle_pin", "Pin"},
      {"show_app", "Show Quillvane"},
      {"reload", "Reload App"},
      {"open_devtools_main", "Open Devtools (main window)"},
      {"open_devtools_settings", "Open Devtools (settings window)"},
      {"show_settings", "Settings"},
      {"", "", true},
      {"quillvane", version_text},
      {"quit", "Quit"},
  };
  runtime::App* handle = &app;
  description.on_menu_event = [handle](const std::string& item_id) { on_tray_menu_event(*handle, item_id); };
  auto tray = app.create_tray(std::move(description));
  if (!tray) return tray.error();
  auto menu = std::make_shared<TrayMenuState>(*tray);
  app.state().add(menu);
  show_pin_state(*menu, false);
  return runtime::success();
}

void on_tray_menu_event(runtime::App& app, const std::string& item_id) {
  runtime::WindowHost& windows = app.windows();
  if (item_id == "toggle_pin") {
    AppCommandHost host(app);
    apply_pin_state(host, !host.pinned().value.load(), "main");
  } else if (item_id == "show_app") {
    (void)windows.show("main");
    (void)windows.center("main");  // centred at its previous size, then resized
    (void)windows.set_logical_size("main", 400.0, 700.0);
    (void)windows.focus("main");
  } else if (item_id == "reload") {
    (void)windows.eval_script("main", "window.location.reload();");
  } else if (item_id == "open_devtools_main") {
    windows.open_dev_tools("main");
    (void)windows.show("main");
  } else if (item_id == "open_devtools_settings") {
    windows.open_dev_tools("settings");
    (void)windows.show("settings");
  } else if (item_id == "show_settings") {
    (void)windows.show("settings");
    (void)windows.focus("settings");
  } else if (item_id == "quit") {
    (void)save_window_state_now(app);
    app.exit_now(0);
  }
}

}  // namespace quillvane

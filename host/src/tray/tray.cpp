/*
 * Builds the tray icon and its menu, and routes each menu click by item id to a window action, the
 * pin toggle or the quit callback. The menu handler captures the app pointer and the quit
 * function. Once the tray exists, it shows the unpinned look and follows later pin changes through
 * observe_pin, which captures the tray pointer and the decoded images.
 */
#include "tray/tray.hpp"

#include "commands/app_command_host.hpp"
#include "commands/pin.hpp"
#include "tray/pin_look.hpp"
#include "tray/tray_ids.hpp"

namespace quillvane {

namespace {

// An id that matches no branch is ignored, and so is a click on the version item.
void on_tray_menu_event(runtime::App& app, const std::function<void()>& quit, const std::string& item_id) {
  runtime::WindowHost& windows = app.windows();
  if (item_id == tray_item::kTogglePin) {
    AppCommandHost host(app);
    // Reads the current pin state from the shared atomic, negates it and applies the result to
    // "main".
    apply_pin_state(host, !host.pinned().value.load(), "main");
  } else if (item_id == tray_item::kShowApp) {
    (void)windows.show("main");
    (void)windows.center("main");  // centred at its previous size, then resized
    (void)windows.set_logical_size("main", 400.0, 700.0);
    (void)windows.focus("main");
  } else if (item_id == tray_item::kReload) {
    (void)windows.eval_script("main", "window.location.reload();");
  } else if (item_id == tray_item::kOpenDevtoolsMain) {
    windows.open_dev_tools("main");
    (void)windows.show("main");
  } else if (item_id == tray_item::kOpenDevtoolsSettings) {
    windows.open_dev_tools("settings");
    (void)windows.show("settings");
  } else if (item_id == tray_item::kShowSettings) {
    (void)windows.show("settings");
    (void)windows.focus("settings");
  } else if (item_id == tray_item::kQuit) {
    quit();
  }
}

}  // namespace

runtime::Result<void> create_tray(runtime::App& app, std::function<void()> quit) {
  const std::string version_text = "Quillvane v" + app.context().package.version.to_string();
  runtime::TrayDescription description;
  description.id = kTrayId;
  description.menu = {
      {tray_item::kTogglePin, "Pin"},
      {tray_item::kShowApp, "Show Quillvane"},
      {tray_item::kReload, "Reload App"},
      {tray_item::kOpenDevtoolsMain, "Open Devtools (main window)"},
      {tray_item::kOpenDevtoolsSettings, "Open Devtools (settings window)"},
      {tray_item::kShowSettings, "Settings"},
      {"", "", true},
      {tray_item::kVersion, version_text},
      {tray_item::kQuit, "Quit"},
  };
  // The handler keeps a raw pointer, so the app must outlive the tray's menu handler.
  runtime::App* handle = &app;
  description.on_menu_event = [handle, quit = std::move(quit)](const std::string& item_id) {
    on_tray_menu_event(*handle, quit, item_id);
  };
  auto tray = app.create_tray(std::move(description));
  // When the tray cannot be made, the error returns before any pin look or observer is set up.
  if (!tray) return tray.error();
  runtime::Tray* shown = *tray;
  // The images are decoded once here and copied into the observer.
  const PinImages images = pick_pin_images();
  show_pin_state(*shown, images, false);
  observe_pin(app, [shown, images](bool pinned) { show_pin_state(*shown, images, pinned); });
  return runtime::success();
}

}  // namespace quillvane

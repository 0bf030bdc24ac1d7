#include "main/setup.hpp"

#include "main/logging.hpp"
#include "main/window_state_save.hpp"
#include "tray/tray.hpp"
#include "window_custom/document_title.hpp"
#include "window_custom/see_through.hpp"

namespace quillvane {

namespace {

// The tray's Quit: every window's size and position saved, then the process ends with 0.
void quit(runtime::App& app) {
  (void)save_window_state_now(app);
  app.exit_now(0);
}

}  // namespace

runtime::SetupHook make_setup_hook(std::string level_text) {
  return [level_text = std::move(level_text)](runtime::App& app) -> runtime::Result<void> {
    write_shell_record(runtime::LogLevel::Debug, "starting app...");
    write_shell_record(runtime::LogLevel::Info, "Log level set to: " + level_text);
    runtime::WindowHost& windows = app.windows();
    (void)windows.set_always_on_top("main", true);
    set_document_title(app, "main", "Quillvane - Main");
    set_document_title(app, "settings", "Quillvane - Settings");
    (void)windows.set_decorations("main", false);
    (void)windows.set_shadow("main", false);
    (void)create_tray(app, [&app] { quit(app); });  // without a tray the app runs on
    (void)windows.set_logical_size("settings", 600.0, 400.0);
    report_compositing_at_start(app);
    return runtime::success();
  };
}

}  // namespace quillvane

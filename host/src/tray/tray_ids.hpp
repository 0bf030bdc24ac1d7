// The tray's identifier and the identifiers its menu items report clicks by.
#pragma once

namespace quillvane {

inline constexpr const char* kTrayId = "quillvane";

namespace tray_item {
inline constexpr const char* kTogglePin = "toggle_pin";
inline constexpr const char* kShowApp = "show_app";
inline constexpr const char* kReload = "reload";
inline constexpr const char* kOpenDevtoolsMain = "open_devtools_main";
inline constexpr const char* kOpenDevtoolsSettings = "open_devtools_settings";
inline constexpr const char* kShowSettings = "show_settings";
inline constexpr const char* kVersion = "quillvane";
inline constexpr const char* kQuit = "quit";
}  // namespace tray_item

}  // namespace quillvane

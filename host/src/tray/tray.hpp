// The tray icon and its menu: pin, show, reload, inspect, settings, quit.
#pragma once

#include <string>

#include "runtime/app.hpp"

namespace quillvane {

runtime::Result<void> create_tray(runtime::App& app);
void on_tray_menu_event(runtime::App& app, const std::string& item_id);

}  // namespace quillvane

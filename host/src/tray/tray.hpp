// The tray icon and its menu: pin, show, reload, inspect, settings, quit.
#pragma once

#include <functional>

#include "runtime/app.hpp"

namespace quillvane {

// Builds the tray, showing the pin unpinned, and registers it as the pin's
// observer. Its Quit item calls `quit`.
runtime::Result<void> create_tray(runtime::App& app, std::function<void()> quit);

}  // namespace quillvane

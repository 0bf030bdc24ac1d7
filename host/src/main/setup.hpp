#pragma once

#include <string>

#include "runtime/app.hpp"

namespace quillvane {

// The setup hook: runs once the windows exist; gives the overlay its
// run-time form, titles both pages, builds the tray, sizes "settings" and
// warns when no compositing manager runs.
runtime::SetupHook make_setup_hook(std::string level_text);

}  // namespace quillvane

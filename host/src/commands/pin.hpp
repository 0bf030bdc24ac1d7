// The one operation that changes the pin state, with all its visible effects.
#pragma once

#include <string>

#include "commands/command_host.hpp"
#include "commands/pin_state.hpp"
#include "runtime/app.hpp"

namespace quillvane {

void manage_pinned(runtime::AppBuilder& builder, bool initial);

// Stores the value, tells every page ("toggle_pin"), has the tray show it
// (pin item's label and image) and makes `window_label` click-through (or
// not). Without a tray (it could not be built) the tray step is skipped.
void apply_pin_state(CommandHost& host, bool value, const std::string& window_label);

}  // namespace quillvane

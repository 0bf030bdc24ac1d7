// The one operation that changes the pin state, with all its visible effects.
#pragma once

#include <string>

#include "commands/command_host.hpp"
#include "commands/pin_state.hpp"
#include "runtime/app.hpp"

namespace quillvane {

void manage_pinned(runtime::AppBuilder& builder, bool initial);

// Stores the value, tells every page ("toggle_pin"), retitles the tray's pin
// item, makes `window_label` click-through (or not) and swaps the tray image.
// Without a tray menu (the tray could not be built) the menu step is skipped.
void apply_pin_state(CommandHost& host, bool value, const std::string& window_label);

void update_tray_icon(CommandHost& host, bool pinned);

}  // namespace quillvane

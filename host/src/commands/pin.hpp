// The one operation that changes the pin state, with all its visible effects.
#pragma once

#include <functional>
#include <string>

#include "commands/command_host.hpp"
#include "commands/pin_state.hpp"
#include "runtime/app.hpp"

namespace quillvane {

void manage_pinned(runtime::AppBuilder& builder, bool initial);

// Registers the one observer told of every pin state applied (UI thread).
void observe_pin(runtime::App& app, std::function<void(bool pinned)> on_pin);

// Stores the value, tells every page ("toggle_pin"), tells the pin's
// observer (the tray: pin item's label and image) and makes `window_label`
// click-through (or not). Without an observer (no tray could be built) that
// step is skipped.
void apply_pin_state(CommandHost& host, bool value, const std::string& window_label);

}  // namespace quillvane

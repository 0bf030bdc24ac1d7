#pragma once

#include "runtime/app.hpp"

namespace quillvane {

// Saves every window's size and position now (flags SIZE | POSITION).
runtime::Result<void> save_window_state_now(runtime::App& app);

}  // namespace quillvane

#pragma once

#include "runtime/app.hpp"

namespace quillvane {

// The run callback. The close rule: a close request never closes a window;
// "settings" is hidden instead, and the overlay simply stays. The screen
// gaining or losing its compositing manager is written to the log.
void on_run_event(runtime::App& app, const runtime::RunEvent& event);

}  // namespace quillvane

#pragma once

#include "runtime/app.hpp"

namespace quillvane {

// The close rule: a close request never closes a window; "settings" is
// hidden instead, and the overlay simply stays.
void on_run_event(runtime::App& app, const runtime::RunEvent& event);

}  // namespace quillvane

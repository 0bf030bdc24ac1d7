// The application's own commands, answered on the UI thread from either window.
#pragma once

#include "runtime/app.hpp"

namespace quillvane {

// Answers the seven application commands; false for any other name (the
// bridge then rejects the call with "Command {name} not found").
bool invoke_handler(runtime::App& app, runtime::Invocation& invocation);

}  // namespace quillvane

// The application's own commands, answered on the UI thread from either window.
#pragma once

#include <string_view>
#include <vector>

#include "commands/command_host.hpp"
#include "runtime/app.hpp"
#include "runtime/invocation.hpp"

namespace quillvane {

// The seven application commands' names.
std::vector<std::string_view> app_command_names();

// Answers the seven application commands; false for any other name (the
// bridge then rejects the call with "Command {name} not found").
bool dispatch_command(CommandHost& host, runtime::Invocation& invocation);

// The command handler the application is built with.
bool invoke_handler(runtime::App& app, runtime::Invocation& invocation);

}  // namespace quillvane

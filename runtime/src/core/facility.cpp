/*
 * Checks that a facility knows a command before passing it to the facility's handler, and builds
 * the message for unknown commands.
 */
#include "runtime/facility.hpp"

namespace runtime {

void Facility::invoke(std::string_view command, Invocation invocation) {
  // The message names invocation.command rather than `command`.
  if (!has_command(command)) return invocation.responder.reject(command_not_found(invocation.command));
  handle(command, std::move(invocation));
}

std::string command_not_found(std::string_view key) { return "Command " + std::string(key) + " not found"; }

}  // namespace runtime

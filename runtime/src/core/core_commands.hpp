// The runtime's own command families that pages call like facility
// commands: "app" (name and versions), "event" (listeners and emitting),
// "path" (folders) and "window" (the operations pages may ask for).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/context.hpp"
#include "runtime/event_registry.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/invocation.hpp"

namespace runtime {

struct CoreCommandScope {
  const Context& context;
  FacilityContext& app;
  EventRegistry& events;
  std::function<void(const std::string& event, const Json& payload, const std::optional<std::string>& target)> emit;
};

// Whether `family` and `command` name one of the runtime's own commands.
bool is_core_command(std::string_view family, std::string_view command);

// Runs a command `is_core_command` knows, on the UI thread; false for any other.
bool run_core_command(CoreCommandScope& scope, std::string_view family, std::string_view command,
                      Invocation& invocation);

}  // namespace runtime

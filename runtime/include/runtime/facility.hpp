// A facility lends the pages a family of commands ("plugin:<name>|<command>")
// and may take part in start-up and run events.
#pragma once

#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"
#include "runtime/run_event.hpp"

namespace runtime {

class FacilityContext;

class Facility {
 public:
  virtual ~Facility() = default;

  // The name pages use in command keys ("websocket", "fs", "window-state"…).
  virtual std::string_view name() const = 0;

  // Whether pages may call `command` (the part of the key after "|").
  virtual bool has_command(std::string_view command) const { return false; }

  // Called once while the application is built, in registration order; an
  // error stops the build. `config` is the context's entry under the name
  // (null when there is none).
  virtual Result<void> init(FacilityContext& context, const Json& config) { return success(); }

  // Hands one command to `handle`; a name the facility does not have is
  // refused with "Command <key> not found".
  void invoke(std::string_view command, Invocation invocation);

  // Every run event reaches the facilities, in registration order, before the
  // application's own run callback.
  virtual void on_run_event(FacilityContext& context, const RunEvent& event) {}

  // Values the page bootstrap hands every page under the facility's name;
  // null for none.
  virtual Json page_values() const { return nullptr; }

 protected:
  // Handles one command `has_command` admits. Must answer the invocation
  // exactly once, now or later from any thread.
  virtual void handle(std::string_view command, Invocation invocation) {}
};

// The refusal of a command nobody answers: "Command <key> not found".
std::string command_not_found(std::string_view key);

}  // namespace runtime

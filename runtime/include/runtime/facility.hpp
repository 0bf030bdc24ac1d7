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

  // Called once while the application is built, in registration order; an
  // error stops the build. `config` is the context's entry under the name
  // (null when there is none).
  virtual Result<void> init(FacilityContext& context, const Json& config) { return success(); }

  // Handles one command (the part of the key after "|"). Must answer the
  // invocation exactly once, now or later from any thread.
  virtual void invoke(std::string_view command, Invocation invocation) {
    invocation.responder.reject("Command " + invocation.command + " not found");
  }

  // Every run event reaches the facilities, in registration order, before the
  // application's own run callback.
  virtual void on_run_event(FacilityContext& context, const RunEvent& event) {}
};

}  // namespace runtime

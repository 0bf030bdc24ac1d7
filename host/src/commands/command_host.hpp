// What the application commands act on: the windows, events to the pages and
// the pin state, whose changes go to the pin's observer. The application
// provides it; tests provide their own.
#pragma once

#include <string>

#include "commands/pin_state.hpp"
#include "runtime/json.hpp"
#include "runtime/window_host.hpp"

namespace quillvane {

class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual runtime::WindowHost& windows() = 0;
  // Emits an event to every page (`target` empty) or to one window label.
  virtual void emit(const std::string& event, const runtime::Json& payload, const std::string& target = {}) = 0;
  virtual Pinned& pinned() = 0;
  // Tells the pin's observer the state just applied; nothing when none was
  // registered (the tray could not be built).
  virtual void report_pin(bool pinned) = 0;
};

}  // namespace quillvane

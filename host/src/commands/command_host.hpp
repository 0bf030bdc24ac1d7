// What the application commands and the tray act on: the windows, events to
// the pages, the tray's menu and the pin state. The application provides it; tests
// provide their own.
#pragma once

#include <string>

#include "commands/pin_state.hpp"
#include "runtime/json.hpp"
#include "runtime/window_host.hpp"
#include "tray/tray_menu_state.hpp"

namespace quillvane {

class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual runtime::WindowHost& windows() = 0;
  // Emits an event to every page (`target` empty) or to one window label.
  virtual void emit(const std::string& event, const runtime::Json& payload, const std::string& target = {}) = 0;
  virtual Pinned& pinned() = 0;
  // Null when the tray could not be built.
  virtual TrayMenuState* tray_menu() = 0;
};

}  // namespace quillvane

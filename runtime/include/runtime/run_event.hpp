#pragma once

#include <string>

namespace runtime {

enum class RunEventKind {
  Ready,          // first turn of the event loop, after the windows exist
  ExitRequested,  // an exit was asked for; never refused here
  Exit,           // the loop is ending in an orderly way
  WindowCreated,  // a window of the context's table has just been created
  CloseRequested, // a window's close was requested (frame button, keyboard)
  WindowMoved,    // a window's outer position changed
  CompositingChanged,  // the screen gained or lost its compositing manager
};

struct RunEvent {
  RunEventKind kind;
  std::string label;  // the window's label for window events
  int exit_code = 0;  // for ExitRequested / Exit
  // For CloseRequested: set to true by a handler to keep the window.
  mutable bool prevent_close = false;
};

}  // namespace runtime

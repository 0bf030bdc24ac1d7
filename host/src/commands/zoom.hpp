// The zoom of the overlay's page.
#pragma once

#include "commands/command_host.hpp"

namespace quillvane {

// Sets the zoom of the overlay's web view, whichever window asks.
void zoom_window(CommandHost& host, double scale_factor);

}  // namespace quillvane

// The largest inner size a window may be given. A window far larger than
// the display buys nothing and costs the X server and the compositor memory
// for its buffers; at some size the display connection fails and takes the
// process down. Every size, from a page or a file, is held to this.
#pragma once

#include <vector>

#include "runtime/window_host.hpp"

namespace runtime {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// Used when the window layer names no monitor.
inline constexpr LogicalSize kSizeLimitWithoutMonitors{7680, 4320};

// The extent, in logical pixels, of the desktop that the monitors span.
LogicalSize largest_window_size(const std::vector<Monitor>& monitors);

// `size` with each side held to the limit.
LogicalSize clamp_window_size(LogicalSize size, const std::vector<Monitor>& monitors);

}  // namespace runtime

/*
 * Bounds a window's logical size by the area all monitors cover together. largest_window_size
 * takes the bounding box of every monitor in logical units, or kSizeLimitWithoutMonitors when
 * there are none. clamp_window_size then shrinks each dimension to fit that box.
 */
#include "runtime/window_size_limit.hpp"

#include <algorithm>
#include <limits>

namespace runtime {

LogicalSize largest_window_size(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return kSizeLimitWithoutMonitors;
  double left = std::numeric_limits<double>::max();
  double top = std::numeric_limits<double>::max();
  double right = std::numeric_limits<double>::lowest();
  double bottom = std::numeric_limits<double>::lowest();
  for (const Monitor& monitor : monitors) {
    // A zero or negative scale factor is treated as 1, so the divisions stay defined.
    const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    left = std::min(left, monitor.position.x / scale);
    top = std::min(top, monitor.position.y / scale);
    right = std::max(right, (monitor.position.x + static_cast<double>(monitor.size.width)) / scale);
    bottom = std::max(bottom, (monitor.position.y + static_cast<double>(monitor.size.height)) / scale);
  }
  // Monitors at x 0, width 1920, scale 1 and at x 1920, width 2560, scale 2 give left 0 and right
  // max(1920, 2240). The width is therefore 2240; each side is at least 1.
  return {std::max(1.0, right - left), std::max(1.0, bottom - top)};
}

LogicalSize clamp_window_size(LogicalSize size, const std::vector<Monitor>& monitors) {
  const LogicalSize limit = largest_window_size(monitors);
  return {std::min(size.width, limit.width), std::min(size.height, limit.height)};
}

}  // namespace runtime

// The window-state facility: remembers each window's size and position from
// one run to the next in the window-state file.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/facility.hpp"
#include "runtime/window_state_codec.hpp"

namespace runtime {

enum StateFlags : std::uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
  kStateAll = 63,
};

// The facility "window-state": applies saved sizes and positions when
// windows are created, follows moves and writes the file.
class WindowStateFacility : public Facility {
 public:
  // Updates every entry whose window exists from that window under `flags`,
  // then rewrites the file (UI thread).
  virtual Result<void> save(std::uint32_t flags) = 0;
};

std::unique_ptr<WindowStateFacility> make_window_state_facility(std::uint32_t flags);

}  // namespace runtime

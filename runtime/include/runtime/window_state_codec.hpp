// The window-state file's contents: each window's size and position, its
// exact text form and the rule for when a saved position is used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/window_host.hpp"

namespace runtime {

inline constexpr const char* kWindowStateFileName = ".window-state.json";

struct WindowStateEntry {
  double width = 0;
  double height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowStateEntry&) const = default;
};

using WindowStateMap = std::map<std::string, WindowStateEntry>;

// Reads the file's text strictly: every member present once with its type
// and range, nothing after the document; anything else gives nothing.
std::optional<WindowStateMap> parse_window_state(std::string_view text);
// The file's exact form: two-space indentation, members in fixed order,
// whole floats with ".0", no final line feed.
std::string serialize_window_state(const WindowStateMap& map);

// Whether some monitor holds a corner of the saved rectangle (position in
// physical pixels, size in logical pixels scaled per monitor).
bool saved_rectangle_visible(const WindowStateEntry& entry, const std::vector<Monitor>& monitors);

}  // namespace runtime

/*
 * Reads and writes the saved window state: a JSON object mapping each window label to ten members
 * of geometry and flags. It also tells whether a saved rectangle still touches some monitor.
 * Parsing is all or nothing, so a duplicate key, a missing member or a value of the wrong type
 * rejects the whole text. Serialising writes a fixed indented layout with members in kMembers
 * order, and doubles printed so they read back as floating numbers.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "runtime/json_reader.hpp"
#include "runtime/window_state_codec.hpp"

namespace runtime {

namespace {

// Every entry must carry all ten of these; any other members are ignored.
constexpr const char* kMembers[] = {"width", "height", "x", "y", "prev_x", "prev_y",
                                    "maximized", "visible", "decorated", "fullscreen"};

// Accepts an integer stored as signed or unsigned JSON, but only within the int32 range. A float
// such as 3.0 is refused.
bool read_i32(const Json& value, std::int32_t& out) {
  if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  }
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
  }
  return false;
}

bool read_f64(const Json& value, double& out) {
  if (!value.is_number()) return false;
  out = value.get<double>();
  return true;
}

bool read_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

std::string float_text(double value) {
  // Non-finite values become null, which read_f64 refuses, so such an entry will not parse back.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // to_chars gives the shortest round-trip text, so 800.0 prints as 800; the appended ".0" keeps
  // it a floating literal.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::optional<WindowStateMap> parse_window_state(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // Members named twice make the file unusable; the parser would otherwise
  // keep the last one silently.
  if (has_duplicate_keys(text)) return std::nullopt;
  const Json& document = *parsed;

  WindowStateMap map;
  // The first malformed entry aborts the whole parse instead of being skipped.
  for (const auto& [label, value] : document.items()) {
    if (!value.is_object()) return std::nullopt;
    for (const char* member : kMembers) {
      if (!value.contains(member)) return std::nullopt;
    }
    WindowStateEntry entry;
    const bool ok = read_f64(value["width"], entry.width) && read_f64(value["height"], entry.height) &&
                    read_i32(value["x"], entry.x) && read_i32(value["y"], entry.y) &&
                    read_i32(value["prev_x"], entry.prev_x) && read_i32(value["prev_y"], entry.prev_y) &&
                    read_bool(value["maximized"], entry.maximized) && read_bool(value["visible"], entry.visible) &&
                    read_bool(value["decorated"], entry.decorated) && read_bool(value["fullscreen"], entry.fullscreen);
    if (!ok) return std::nullopt;
    map.emplace(label, entry);
  }
  return map;
}

std::string serialize_window_state(const WindowStateMap& map) {
  if (map.empty()) return "{}";
  std::string out = "{\n";
  size_t index = 0;
  for (const auto& [label, e] : map) {
    out += "  " + Json(label).dump() + ": {\n";
    out += "    \"width\": " + float_text(e.width) + ",\n";
    out += "    \"height\": " + float_text(e.height) + ",\n";
    out += "    \"x\": " + std::to_string(e.x) + ",\n";
    out += "    \"y\": " + std::to_string(e.y) + ",\n";
    out += "    \"prev_x\": " + std::to_string(e.prev_x) + ",\n";
    out += "    \"prev_y\": " + std::to_string(e.prev_y) + ",\n";
    out += std::string("    \"maximized\": ") + (e.maximized ? "true" : "false") + ",\n";
    out += std::string("    \"visible\": ") + (e.visible ? "true" : "false") + ",\n";
    out += std::string("    \"decorated\": ") + (e.decorated ? "true" : "false") + ",\n";
    out += std::string("    \"fullscreen\": ") + (e.fullscreen ? "true" : "false") + "\n";
    // The pre-increment identifies the last entry, which gets no trailing comma.
    out += ++index < map.size() ? "  },\n" : "  }\n";
  }
  return out + "}";
}

bool saved_rectangle_visible(const WindowStateEntry& entry, const std::vector<Monitor>& monitors) {
  // Width and height are rounded and held within 0 to 4294967295 before scaling; NaN or an
  // infinity becomes 0.
  auto clamp_round = [](double v) -> double {
    if (!std::isfinite(v)) return 0;
    return std::clamp(std::round(v), 0.0, 4294967295.0);
  };
  const double width = clamp_round(entry.width);
  const double height = clamp_round(entry.height);
  for (const Monitor& monitor : monitors) {
    // 64-bit and floating arithmetic: no saved value can overflow here.
    const std::int64_t w = static_cast<std::int64_t>(std::round(width * monitor.scale_factor));
    const std::int64_t h = static_cast<std::int64_t>(std::round(height * monitor.scale_factor));
    const std::int64_t left = monitor.position.x;
    const std::int64_t top = monitor.position.y;
    const std::int64_t right = left + monitor.size.width;
    const std::int64_t bottom = top + monitor.size.height;
    const std::int64_t xs[] = {entry.x, static_cast<std::int64_t>(entry.x) + w};
    const std::int64_t ys[] = {entry.y, static_cast<std::int64_t>(entry.y) + h};
    // The window counts as visible when any of its four corners lies inside any monitor, with the
    // right and bottom edges excluded. With x 1900 and width 100 on a monitor spanning 0 to 1920,
    // the left corners pass.
    for (std::int64_t cx : xs) {
      for (std::int64_t cy : ys) {
        if (left <= cx && cx < right && top <= cy && cy < bottom) return true;
      }
    }
  }
  return false;
}

}  // namespace runtime

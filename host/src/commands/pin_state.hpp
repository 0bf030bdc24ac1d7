// The pin state and the names the pin goes by.
#pragma once

#include <atomic>

namespace quillvane {

struct Pinned {
  std::atomic<bool> value{false};
  Pinned() = default;
  explicit Pinned(bool initial) : value(initial) {}
  Pinned(Pinned&& other) noexcept : value(other.value.load()) {}
};

inline constexpr const char* kTrayId = "quillvane";
inline constexpr const char* kTogglePin = "toggle_pin";

}  // namespace quillvane

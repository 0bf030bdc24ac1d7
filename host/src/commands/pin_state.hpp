// The pin state and the tray menu's lock.
#pragma once

#include <atomic>
#include <mutex>

#include "runtime/tray.hpp"

namespace quillvane {

struct Pinned {
  std::atomic<bool> value{false};
  Pinned() = default;
  explicit Pinned(bool initial) : value(initial) {}
  Pinned(Pinned&& other) noexcept : value(other.value.load()) {}
};

// The tray's menu, guarded by a lock held only while the pin item is looked up.
struct TrayMenuState {
  std::mutex mutex;
  runtime::Tray* tray = nullptr;
  explicit TrayMenuState(runtime::Tray* t) : tray(t) {}
  TrayMenuState(TrayMenuState&& other) noexcept : tray(other.tray) {}
};

inline constexpr const char* kTrayId = "quillvane";
inline constexpr const char* kTogglePin = "toggle_pin";

}  // namespace quillvane

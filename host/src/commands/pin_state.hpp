// The pin state, and who is told when it changes.
#pragma once

#include <atomic>
#include <functional>

namespace quillvane {

struct Pinned {
  std::atomic<bool> value{false};
  Pinned() = default;
  explicit Pinned(bool initial) : value(initial) {}
  Pinned(Pinned&& other) noexcept : value(other.value.load()) {}
};

// Told of every pin state applied, on the UI thread (the tray shows it).
struct PinObserver {
  std::function<void(bool pinned)> on_pin;
};

}  // namespace quillvane

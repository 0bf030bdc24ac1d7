// The pin state: whether the overlay is pinned (click-through), and the one
// operation that changes it together with all its visible effects.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "runtime/app.hpp"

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

void manage_pinned(runtime::AppBuilder& builder, bool initial);

// Stores the value, tells every page ("toggle_pin"), retitles the tray's pin
// item, makes `window_label` click-through (or not) and swaps the tray image.
// `menu` is null when the tray could not be built: the tray steps are skipped.
void apply_pin_state(runtime::App& app, bool value, const std::string& window_label, Pinned& pinned,
                     TrayMenuState* menu);

void update_tray_icon(runtime::App& app, bool pinned);

}  // namespace quillvane

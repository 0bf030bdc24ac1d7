// The tray's menu and its pin look, shared by the tray and the pin commands.
#pragma once

#include <mutex>

#include "runtime/tray.hpp"
#include "tray/tray_images.hpp"

namespace quillvane {

// The tray's menu, guarded by a lock held only while the pin item is looked
// up, and the two pin images, decoded once when the tray is made.
struct TrayMenuState {
  std::mutex mutex;
  runtime::Tray* tray = nullptr;
  PinImages images;
  explicit TrayMenuState(runtime::Tray* t) : tray(t), images(decode_pin_images()) {}
  TrayMenuState(TrayMenuState&& other) noexcept : tray(other.tray), images(std::move(other.images)) {}
};

}  // namespace quillvane

// The two tray images, compiled in as ICO files, and their decoding.
#pragma once

#include <optional>
#include <span>

#include "runtime/ico.hpp"
#include "runtime/result.hpp"

namespace quillvane {

std::span<const unsigned char> unpinned_tray_ico();
std::span<const unsigned char> pinned_tray_ico();

// Decodes the 64-pixel entry (hosts scale it to the notification area).
runtime::Result<runtime::RgbaImage> decode_tray_image(std::span<const unsigned char> ico);

// Both pin images, each absent when its ICO cannot be decoded.
struct PinImages {
  std::optional<runtime::RgbaImage> unpinned;
  std::optional<runtime::RgbaImage> pinned;
};
PinImages decode_pin_images();

}  // namespace quillvane

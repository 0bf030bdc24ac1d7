// The two tray images, compiled in as ICO files, and the PNG the tray shows
// of each.
#pragma once

#include <span>

#include "runtime/result.hpp"

namespace quillvane {

std::span<const unsigned char> unpinned_tray_ico();
std::span<const unsigned char> pinned_tray_ico();

// The PNG of the 64-pixel entry (hosts scale it to the notification area),
// or of the first entry when there is none of that size.
runtime::Result<std::span<const unsigned char>> tray_png(std::span<const unsigned char> ico);

// Both pin images as PNG bytes, picked once; each empty when its ICO holds
// no image.
struct PinImages {
  std::span<const unsigned char> unpinned;
  std::span<const unsigned char> pinned;
};
PinImages pick_pin_images();

}  // namespace quillvane

/*
 * Extracts, from each compiled-in ICO file, the PNG that the tray shows.
 */
#include "tray/tray_images.hpp"

#include <algorithm>

#include "runtime/ico.hpp"

namespace quillvane {

runtime::Result<std::span<const unsigned char>> tray_png(std::span<const unsigned char> ico) {
  auto entries = runtime::read_ico(ico);
  if (!entries) return entries.error();
  if (entries->empty()) return runtime::make_error("the ICO file holds no image");
  // Picks the first entry that is 64 pixels wide. For example, entries of widths 32, 64 and 256
  // yield the 64 entry, while widths 16 and 32 yield the 16 entry.
  const auto sized = std::ranges::find_if(*entries, [](const runtime::IcoEntry& entry) { return entry.width == 64; });
  return sized != entries->end() ? sized->data : entries->front().data;
}

PinImages pick_pin_images() {
  PinImages images;
  if (auto unpinned = tray_png(unpinned_tray_ico())) images.unpinned = *unpinned;
  if (auto pinned = tray_png(pinned_tray_ico())) images.pinned = *pinned;
  return images;
}

}  // namespace quillvane

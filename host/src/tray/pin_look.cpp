/*
 * Brings the tray's pin item title and its icon in line with the pinned state.
 */
#include "tray/pin_look.hpp"

#include "tray/tray_ids.hpp"

namespace quillvane {

void show_pin_state(runtime::Tray& tray, const PinImages& images, bool pinned) {
  if (tray.has_menu_item(tray_item::kTogglePin)) {
    (void)tray.set_menu_item_text(tray_item::kTogglePin, pinned ? "Unpin" : "Pin");
  }
  const std::span<const unsigned char> image = pinned ? images.pinned : images.unpinned;
  // With an empty image, the icon shown before stays.
  if (!image.empty()) (void)tray.set_image(image);
}

}  // namespace quillvane

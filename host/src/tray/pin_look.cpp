#include "tray/pin_look.hpp"

#include "commands/pin_state.hpp"

namespace quillvane {

void show_pin_state(TrayMenuState& menu, bool pinned) {
  if (menu.tray == nullptr) return;
  bool found = false;
  {
    std::lock_guard lock(menu.mutex);
    found = menu.tray->has_menu_item(kTogglePin);
  }
  if (found) (void)menu.tray->set_menu_item_text(kTogglePin, pinned ? "Unpin" : "Pin");
  const std::optional<runtime::RgbaImage>& image = pinned ? menu.images.pinned : menu.images.unpinned;
  if (image) (void)menu.tray->set_image(image->rgba, image->width, image->height);
}

}  // namespace quillvane

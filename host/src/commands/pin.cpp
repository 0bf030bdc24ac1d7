#include "commands/pin.hpp"

#include "tray/tray_images.hpp"

namespace quillvane {

void manage_pinned(runtime::AppBuilder& builder, bool initial) { builder.manage(Pinned(initial)); }

void apply_pin_state(CommandHost& host, bool value, const std::string& window_label) {
  host.pinned().value.store(value);
  host.emit("toggle_pin", value);

  if (TrayMenuState* menu = host.tray_menu()) {
    bool found = false;
    {
      std::lock_guard lock(menu->mutex);
      found = menu->tray != nullptr && menu->tray->has_menu_item(kTogglePin);
    }
    if (found) (void)menu->tray->set_menu_item_text(kTogglePin, value ? "Unpin" : "Pin");
  }

  (void)host.windows().set_click_through(window_label, value);
  update_tray_icon(host, value);
}

void update_tray_icon(CommandHost& host, bool pinned) {
  runtime::Tray* tray = host.find_tray(kTrayId);
  if (tray == nullptr) return;
  auto image = decode_tray_image(pinned ? pinned_tray_ico() : unpinned_tray_ico());
  if (!image) return;
  (void)tray->set_image(image->rgba, image->width, image->height);
}

}  // namespace quillvane

#include "commands/pin.hpp"

#include "tray/pin_look.hpp"

namespace quillvane {

void manage_pinned(runtime::AppBuilder& builder, bool initial) { builder.manage(Pinned(initial)); }

void apply_pin_state(CommandHost& host, bool value, const std::string& window_label) {
  host.pinned().value.store(value);
  host.emit(kTogglePin, value);
  if (TrayMenuState* menu = host.tray_menu()) show_pin_state(*menu, value);
  (void)host.windows().set_click_through(window_label, value);
}

}  // namespace quillvane

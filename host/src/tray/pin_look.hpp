// How the tray shows the pin state.
#pragma once

#include "tray/tray_menu_state.hpp"

namespace quillvane {

// Retitles the pin item "Pin" or "Unpin" and shows the matching image
// (pinned: with a dot). A missing item or image is skipped.
void show_pin_state(TrayMenuState& menu, bool pinned);

}  // namespace quillvane

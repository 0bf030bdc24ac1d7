// How the tray shows the pin state.
#pragma once

#include "runtime/tray.hpp"
#include "tray/tray_images.hpp"

namespace quillvane {

// Retitles the pin item "Pin" or "Unpin" and shows the matching image
// (pinned: with a dot). A missing item or image is skipped.
void show_pin_state(runtime::Tray& tray, const PinImages& images, bool pinned);

}  // namespace quillvane

// The events the shell sends to the pages, named as the page's `Events` table
// (ui/src/bridge/commands.ts) names them. The page's other events pass from
// page to page and never through here.
#pragma once

namespace quillvane {

// To every page, with the pin state just applied (a boolean).
inline constexpr const char* kTogglePin = "toggle_pin";
// To "settings", with null: open the update offer.
inline constexpr const char* kShowUpdateModal = "show_update_modal";

// Every event above, for holding them against the page's table.
inline constexpr const char* kShellEvents[] = {kTogglePin, kShowUpdateModal};

}  // namespace quillvane

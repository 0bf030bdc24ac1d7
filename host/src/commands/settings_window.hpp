// Showing and hiding the settings window on behalf of the pages.
#pragma once

#include "commands/command_host.hpp"

namespace quillvane {

// Shows and focuses "settings"; when `update` is true, then tells it to
// open its update offer ("show_update_modal").
void open_settings(CommandHost& host, bool update);
void close_settings(CommandHost& host);

}  // namespace quillvane

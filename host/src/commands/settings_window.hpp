// Showing, hiding and zooming windows on behalf of the pages.
#pragma once

#include "runtime/app.hpp"

namespace quillvane {

// Shows and focuses "settings"; when `update` is true, then tells it to
// open its update offer ("show_update_modal").
void open_settings(runtime::App& app, bool update);
void close_settings(runtime::App& app);
// Sets the zoom of the overlay's web view, whichever window asks.
void zoom_window(runtime::App& app, double scale_factor);

}  // namespace quillvane

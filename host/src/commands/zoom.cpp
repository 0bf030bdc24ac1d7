/*
 * Always zooms "main", whichever window asks, and ignores the result.
 */
#include "commands/zoom.hpp"

namespace quillvane {

void zoom_window(CommandHost& host, double scale_factor) { (void)host.windows().set_zoom("main", scale_factor); }

}  // namespace quillvane

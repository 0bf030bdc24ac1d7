/*
 * Logs whether the screen has a compositing manager, once at start and again on each change.
 */
#include "window_custom/see_through.hpp"

#include "main/logging.hpp"

namespace quillvane {

namespace {

constexpr const char* kNeedsCompositing =
    "The overlay needs a compositing manager to be see-through: none runs on this screen, so the overlay is drawn "
    "as an opaque box (start one, such as picom or xcompmgr)";

}  // namespace

void report_compositing_at_start(runtime::App& app) {
  // At start only the missing case is logged, and a composited screen writes nothing.
  if (!app.windows().screen_composited()) write_shell_record(runtime::LogLevel::Warn, kNeedsCompositing);
}

void report_compositing_change(runtime::App& app) {
  // The state is queried anew at each change, so the record matches the screen now.
  if (app.windows().screen_composited()) {
    write_shell_record(runtime::LogLevel::Info, "A compositing manager runs on the screen now: the overlay is see-through");
  } else {
    write_shell_record(runtime::LogLevel::Warn, kNeedsCompositing);
  }
}

}  // namespace quillvane

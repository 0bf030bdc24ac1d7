/*
 * Reports compositing changes. It cancels every window close request; for "settings" the window is
 * hidden instead, while a close of any other window is simply refused.
 */
#include "main/run_event.hpp"

#include "window_custom/see_through.hpp"

namespace quillvane {

void on_run_event(runtime::App& app, const runtime::RunEvent& event) {
  if (event.kind == runtime::RunEventKind::CompositingChanged) report_compositing_change(app);
  if (event.kind != runtime::RunEventKind::CloseRequested) return;
  if (event.label == "settings") (void)app.windows().hide("settings");
  event.prevent_close = true;
}

}  // namespace quillvane

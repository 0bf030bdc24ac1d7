#include "main/run_event.hpp"

namespace quillvane {

void on_run_event(runtime::App& app, const runtime::RunEvent& event) {
  if (event.kind != runtime::RunEventKind::CloseRequested) return;
  if (event.label == "settings") (void)app.windows().hide("settings");
  event.prevent_close = true;
}

}  // namespace quillvane

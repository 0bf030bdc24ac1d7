#include "window_custom/document_title.hpp"

#include "runtime/json.hpp"

namespace quillvane {

void set_document_title(runtime::App& app, const std::string& label, const std::string& title) {
  // The title is passed as a JSON string literal, so no text can end the
  // statement early, whatever characters it holds.
  (void)app.windows().eval_script(label, "document.title = " + runtime::Json(title).dump());
}

}  // namespace quillvane

#pragma once

#include <string>

#include "runtime/app.hpp"

namespace quillvane {

// Sets the document title of the page a window holds at this moment.
void set_document_title(runtime::App& app, const std::string& label, const std::string& title);

}  // namespace quillvane

// The application context built into Quillvane.
#pragma once

#include "runtime/context.hpp"

namespace quillvane {

inline constexpr const char* kIdentifier = "dev.quillvane.app";

// The embedded UI bundle (generated at build time).
runtime::AssetTable embedded_assets();

// Builds the whole context from constants; a value that does not parse is a
// programming error and throws.
runtime::Context generated_context();

}  // namespace quillvane

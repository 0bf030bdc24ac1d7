// The application context built into Quillvane.
#pragma once

#include <string>
#include <vector>

#include "runtime/context.hpp"

namespace quillvane {

inline constexpr const char* kIdentifier = "dev.quillvane.app";
// The name the runtime gives what it names for us: the page's bridge, log
// targets, user agents.
inline constexpr const char* kBrandName = "quillvane";

// The embedded UI bundle (generated at build time).
runtime::AssetTable embedded_assets();
// The script hash list that goes with it ("'sha256-…'", one per script).
std::vector<std::string> embedded_script_hashes();

// The updater's settings from the build's endpoint template and key: an
// empty endpoint setting means no endpoint at all.
runtime::Json updater_settings(const std::string& endpoint, const std::string& pubkey);

// Builds the whole context from constants; a value that does not parse is a
// programming error and throws.
runtime::Context generated_context();

}  // namespace quillvane

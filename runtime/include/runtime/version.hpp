#pragma once

namespace runtime {

// The runtime layer's own version, which pages read as the version of the
// framework that hosts them. It is not the application's version: it changes
// when the runtime's page-facing surface (commands, events, bootstrap) changes.
inline constexpr const char* kRuntimeVersion = "1.0.0";

}  // namespace runtime

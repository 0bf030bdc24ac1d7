// The shell's log: the level from LOG_LEVEL, the logging facility's settings,
// and the shell's own records (target "quillvane").
#pragma once

#include <string>
#include <string_view>

#include "runtime/log.hpp"

namespace quillvane {

// The shell's own target, and those of components the shell keeps quiet
// (none of which writes here today; their names stay switched off).
inline constexpr std::string_view kShellLogTarget = "quillvane";
inline constexpr std::string_view kWebSocketIoLogTarget = "quillvane_websocket_io";
inline constexpr std::string_view kWebSocketProtocolLogTarget = "quillvane_websocket_protocol";
inline constexpr std::string_view kFileWatchLogTarget = "quillvane_file_watch";

// LOG_LEVEL exactly as found; "info" when unset or not valid UTF-8.
std::string read_log_level_text();

// The logging facility's settings: one target (the log folder); the shell's
// and the HTTP client's records at the level LOG_LEVEL names (info when it
// names none), the WebSocket client's, the window toolkit's and the file
// watcher's off, every other target at every level.
runtime::LogSettings make_log_settings(const std::string& level_text);

// Writes one record of the shell when the log admits it.
void write_shell_record(runtime::LogLevel level, const std::string& message);

}  // namespace quillvane

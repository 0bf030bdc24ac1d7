// The shell's log: the level from LOG_LEVEL, the logging facility's settings,
// and the shell's own records (target "quillvane").
#pragma once

#include <memory>
#include <string>

#include "runtime/facility.hpp"

namespace quillvane {

enum class ShellLevel { Error, Warn, Info, Debug, Trace };

// LOG_LEVEL exactly as found; "info" when unset or not valid UTF-8.
std::string read_log_level_text();

struct LogSetup {
  std::string level_text;
  // Builds the logging facility ("log") from the settings.
  std::unique_ptr<runtime::Facility> (*make_facility)(const std::string& level_text) = nullptr;
};

LogSetup make_log_setup(const std::string& level_text);

// Writes one record of the shell when the log admits it.
void write_shell_record(ShellLevel level, const std::string& message);

// Deletes an over-size log file and starts a new one; only the process that
// becomes the running instance does this, so a second launch never deletes
// the file the running instance writes to.
void apply_log_size_rule();

}  // namespace quillvane

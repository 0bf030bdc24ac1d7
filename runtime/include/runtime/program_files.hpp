// The running program on disk: its executable, its arguments, putting a new
// executable in its place, and starting a program once this process is gone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

// Where this process's executable lives (also when the file was replaced
// since the start); an error when it cannot be found.
Result<std::filesystem::path> running_executable();

// The arguments this process was started with, the program's name first.
std::vector<std::string> running_arguments();

// Puts `bytes` in place of `target` in one step: written beside it under a
// temporary name, flushed to disk, given mode 0755 and renamed over it. On any
// failure the temporary file is removed and `target` is untouched.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes);

// Starts `program` with `args` (its name first) and this process's
// environment once this process has ended, however it ends; returns as soon
// as the wait has begun. The new program never meets this process, so it
// cannot hand itself over to it as a second launch.
Result<void> start_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace runtime

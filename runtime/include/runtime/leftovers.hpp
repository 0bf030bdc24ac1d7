// Files and folders that a process names after itself, so that the ones a
// killed process could not remove are told apart, at a later start, from
// those of a process still running, and removed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// `prefix` followed by this process's id and "-": the start of a name that
// marks this process as its owner.
std::string owned_name_prefix(std::string_view prefix);

// The owner's process id when `name` is `prefix`, decimal digits, "-" and at
// least one more character.
std::optional<long> owner_of(std::string_view name, std::string_view prefix);

// Whether a process with this id runs (one of another user counts; a zombie,
// which has ended and only waits to be collected, does not).
bool process_exists(long pid);

// Removes every entry of `folder` named with `prefix` whose owner no longer
// runs. What cannot be read or removed stays as it is.
void remove_abandoned(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace runtime

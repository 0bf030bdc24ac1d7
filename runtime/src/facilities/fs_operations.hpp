// The disk work of the file facility, on paths already checked against the
// scope (and resolved). `shown` is the path as the page's error texts name it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime::fs_ops {

// The whole content; "failed to open file at path: …", or `read_failure`
// (such as "failed to read file at path: ") and the path when reading fails,
// each followed by " with error: " and the system's text.
Result<std::string> read_bytes(const std::filesystem::path& path, const std::string& shown,
                               std::string_view read_failure);

// Replaces the file's content in one step: a temporary file in the same
// folder, written, flushed to disk and renamed over the target. The folder
// must exist. "failed to open file at path: …" when the file cannot be
// written at all, "failed to write bytes to file at path: …" when writing
// fails on the way.
Result<void> write_atomically(const std::filesystem::path& path, std::string_view data, const std::string& shown);

// Removes the temporaries in `folder` that `write_atomically` left when its
// process was killed mid-write; those of running processes stay.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

Result<void> make_directory(const std::filesystem::path& path, bool recursive, const std::string& shown);

bool exists(const std::filesystem::path& path);

// [{name, isDirectory, isFile, isSymlink}], by name.
Result<Json> read_directory(const std::filesystem::path& path, const std::string& shown);

// A file or link is removed; a folder only when empty, or with everything
// in it when `recursive`.
Result<void> remove_path(const std::filesystem::path& path, bool recursive, const std::string& shown);

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::string& shown_from, const std::string& shown_to);

}  // namespace runtime::fs_ops

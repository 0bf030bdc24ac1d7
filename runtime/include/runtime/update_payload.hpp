// What a verified update download holds, recognised by its content: an ELF
// executable for this machine, or a ZIP or gzip-compressed tar archive whose
// top level holds the executable under the program's name. Archives are read
// in memory; no entry is ever written anywhere under its own name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace runtime::update {

// Whether `bytes` is an ELF executable (or position-independent executable)
// of this program's class, byte order and machine.
bool is_native_executable(std::string_view bytes);

// The executable to install from `download`. Fails with "invalid updater
// binary format" for any other content, and with "binary for the current
// target not found in the archive" for an archive without a regular file
// named `executable_name` at its top level ("./" allowed). An entry larger
// than `max_size` bytes is refused.
Result<std::string> installable_executable(std::string_view download, std::string_view executable_name,
                                           std::uint64_t max_size);

}  // namespace runtime::update

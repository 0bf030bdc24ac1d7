// What a verified update download holds, recognised by its content: an ELF
// executable for this machine, or a ZIP or gzip-compressed tar archive whose
// top level holds the executable under the program's name. Everything is read
// from files in pieces, so a download of any size takes little memory; no
// archive entry is ever written anywhere under its own name.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/result.hpp"

namespace runtime::update {

// Whether `bytes` (at least an ELF header's worth) starts an ELF executable
// (or position-independent executable) of this program's class, byte order
// and machine.
bool is_native_executable(std::string_view bytes);

// Which file holds the executable to install.
enum class ExecutableSource {
  Download,   // the download is the executable
  Extracted,  // it was taken out of the archive into the extraction file
};

// Finds the executable to install in the file `download` (read from its
// start). An archive's executable is copied into the empty file `extraction`.
// Fails with "invalid updater binary format" for any other content, and with
// "binary for the current target not found in the archive" for an archive
// without a regular file named `executable_name` at its top level ("./"
// allowed). An entry larger than `max_size` bytes is refused.
Result<ExecutableSource> find_executable(int download, int extraction, std::string_view executable_name,
                                         std::uint64_t max_size);

}  // namespace runtime::update

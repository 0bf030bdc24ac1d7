// The self-update facility ("updater"), set up from the context's "updater"
// entry ({"endpoints": [https URL template…], "pubkey": Base64 minisign
// public-key file}):
// - `check` asks each endpoint in turn for a release manifest and answers
//   {rid, available, currentVersion, version, date, body}; a found update is
//   kept for the calling window under `rid`.
// - `download_and_install` {rid, onEvent} downloads that update's file,
//   reporting "Started", "Progress" and "Finished" on the channel, verifies
//   its minisign signature with the configured key, takes the executable out
//   of it, puts it in place of the running one and hands over to it: the new
//   program starts once this process has ended, and this process ends at
//   once with code 0. Nothing touches the disk before the signature verified.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "runtime/facility.hpp"

namespace runtime {

struct UpdaterLimits {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};   // nothing received for this long ends a request
  std::uint64_t max_manifest_size = 4u << 20;
  std::uint64_t max_download_size = 512u << 20;  // far above any release
};

struct UpdaterOptions {
  // A PEM file whose certificates are trusted besides the system's (tests).
  std::filesystem::path extra_ca_file;
  // The executable's file name inside an update archive.
  std::string executable_name;
  UpdaterLimits limits;
  // The file the update replaces; the running executable when unset.
  std::function<Result<std::filesystem::path>()> install_target;
  // What follows a successful install; by default the installed program is
  // started once this process has ended, and this process ends at once with
  // code 0. When it returns, `download_and_install` answers with its result.
  std::function<Result<void>(const std::filesystem::path& installed)> hand_over;
};

std::unique_ptr<Facility> make_updater_facility(UpdaterOptions options);

}  // namespace runtime

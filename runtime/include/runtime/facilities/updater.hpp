// The self-update facility ("updater"), set up from the context's "updater"
// entry ({"endpoints": [https URL template…], "pubkey": Base64 minisign
// public-key file}):
// - `check` asks each endpoint in turn for a release manifest and answers
//   {rid, available, currentVersion, version, date, body}; a found update is
//   kept for the calling window under `rid`. When no update could be
//   installed (no endpoint, no signing key, a program the user cannot
//   replace), it asks no one, answers that there is none and logs why.
// - `download_and_install` {rid, onEvent} downloads that update's file into
//   an update file beside the program, reporting "Started", "Progress" and
//   "Finished" on the channel, verifies its minisign signature with the
//   configured key, takes the executable out of it, puts it in place of the
//   running one and hands over to it: the new program starts once this
//   process has ended, and this process ends at once with code 0 through
//   the application's exit path. Nothing takes the program's place before
//   the signature verified.
// Every transfer runs on the facility's own thread, https only, each within
// a time limit.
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
  std::chrono::milliseconds connect_timeout{30000};
  // A check, every endpoint it asks included, ends within this.
  std::chrono::milliseconds check_timeout{30000};
  // A download ends when less than `download_min_speed` bytes a second
  // arrive for `download_min_speed_time`, and in any case after
  // `download_timeout`, time enough for the largest download at about
  // 300 KiB/s.
  long download_min_speed = 16 * 1024;
  std::chrono::seconds download_min_speed_time{30};
  std::chrono::milliseconds download_timeout{30 * 60 * 1000};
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
  // Starts the installed program once this process has ended; by default
  // with the arguments this process was started with. This process then
  // ends at once, with code 0.
  std::function<Result<void>(const std::filesystem::path& installed)> start_installed;
};

std::unique_ptr<Facility> make_updater_facility(UpdaterOptions options);

}  // namespace runtime

// Downloading and installing an update: the file streams into an update file
// beside the program (so memory stays small whatever its size), its progress
// goes to the page, its minisign signature is verified from that file, and
// only then is the executable put in place of the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/channel.hpp"
#include "runtime/result.hpp"
#include "runtime/update_manifest.hpp"
#include "updater_http.hpp"

namespace runtime::update {

// Reports a download's progress on the page's channel: "Started" before the
// first piece, "Progress" with the bytes received since the last report, at
// most once every 100 ms (the first piece at once, the rest before
// "Finished"), so that a download in many small pieces cannot flood the page.
class DownloadProgress {
 public:
  explicit DownloadProgress(Channel channel, std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : channel_(std::move(channel)), interval_(interval) {}

  void received(std::size_t length, std::optional<std::uint64_t> content_length);
  void finished();

 private:
  void report();

  Channel channel_;
  std::chrono::milliseconds interval_;
  bool started_ = false;
  std::uint64_t unreported_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_report_;
};

struct InstallSettings {
  std::string pubkey;           // Base64 of a minisign public-key file
  std::string executable_name;  // the executable's name inside an archive
  std::filesystem::path target;  // the file the update replaces
  TransferLimits download_limits;
};

// Downloads `artifact` into an update file beside the target, verifies it
// and puts the executable in place of the target; returns at once. `done`
// runs once, on `http`'s transfer thread, when the new executable is in
// place, or with the failure, after which the target is as it was and no
// update file is left.
void download_and_install(const UpdateHttp& http, const ReleaseArtifact& artifact, Channel channel,
                          InstallSettings settings, std::function<void(Result<void>)> done);

}  // namespace runtime::update

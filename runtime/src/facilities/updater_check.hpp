// The update check: asks each endpoint in turn for a release manifest,
// within one time limit for the whole check, and says whether it offers an
// update for the running version.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/semver.hpp"
#include "runtime/update_manifest.hpp"
#include "updater_http.hpp"

namespace runtime::update {

struct CheckSettings {
  std::vector<std::string> endpoints;  // https URL templates, in the order they are asked
  std::string running_version;         // "0.6.2"
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds check_timeout{30000};  // for the whole check, every endpoint included
  std::uint64_t max_manifest_size = 0;
};

// An update the service offers.
struct Offer {
  std::string version;  // without a leading "v"
  ReleaseArtifact artifact;
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
};

using CheckDone = std::function<void(Result<std::optional<Offer>>)>;

// Runs the check on `http`'s transfer thread and returns at once; `done`
// runs there once with the offer, none, or the failure ("Could not fetch a
// valid release JSON from the remote" when no endpoint answered with a
// manifest in time).
void check_for_update(const UpdateHttp& http, CheckSettings settings, CheckDone done);

}  // namespace runtime::update

// The update service's side of the update check: the request address built
// from the endpoint template, the release manifest it answers with, and the
// rule that decides whether its version is an update.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/semver.hpp"

namespace runtime::update {

// What the update service is asked for: the operating system and the
// architecture this program was built for.
struct UpdateTarget {
  std::string target;  // "linux"
  std::string arch;    // "x86_64", "aarch64", …

  // The key of the manifest's "platforms" object: "linux-x86_64".
  std::string platform_key() const { return target + "-" + arch; }
};

UpdateTarget current_target();

// The endpoint with its placeholders filled, the percent-encoded forms
// ("%7B%7Bcurrent_version%7D%7D", …) first, then the plain ones
// ("{{current_version}}", "{{target}}", "{{arch}}").
std::string fill_endpoint(std::string endpoint, std::string_view current_version, const UpdateTarget& target);

// Where an update's installer is and the Base64 of its minisign signature.
struct ReleaseArtifact {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  SemVer version;                        // without any leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;   // checked RFC 3339 text
  std::optional<Json> platforms;         // an object, when the manifest has one
  std::optional<ReleaseArtifact> top_level;  // "url" and "signature", when there is no "platforms"
};

// Reads the service's JSON answer; the error texts say which field is wrong.
Result<ReleaseManifest> parse_release_manifest(const Json& body);

// The artifact for `platform_key`: from "platforms", or the top-level one.
Result<ReleaseArtifact> artifact_for(const ReleaseManifest& manifest, const std::string& platform_key);

// Whether `candidate` is newer than `running`: precedence first, then build
// metadata (the same version with build metadata is newer).
bool is_update(const SemVer& running, const SemVer& candidate);

// Whether `text` is an RFC 3339 date and time ("2024-05-01T10:00:00Z",
// "2024-05-01T10:00:00.5+02:00").
bool is_rfc3339(std::string_view text);

}  // namespace runtime::update

// The update service's answer as the updater reads it: the body through the
// depth-limited JSON reader, then the release manifest and this machine's
// artifact. Whatever is accepted holds a version that prints and reads back
// as itself, a checked date, and only web addresses in their parsed form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/update_manifest.hpp"
#include "runtime/url.hpp"

namespace {

void check_artifact(const runtime::update::ReleaseManifest& manifest, const std::string& platform_key) {
  const auto artifact = runtime::update::artifact_for(manifest, platform_key);
  if (!artifact) return;
  const auto url = runtime::parse_url(artifact->url);
  FUZZ_CHECK(url.ok());
  FUZZ_CHECK(url->scheme == "https" || url->scheme == "http");
  FUZZ_CHECK(url->serialize() == artifact->url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto body = runtime::read_json(text);
  if (!body) return 0;
  const auto manifest = runtime::update::parse_release_manifest(*body);
  if (!manifest) return 0;

  const std::string version = manifest->version.to_string();
  const auto again = runtime::SemVer::parse(version);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->to_string() == version);
  FUZZ_CHECK(runtime::compare_including_build(*again, manifest->version) == 0);
  FUZZ_CHECK(!runtime::update::is_update(manifest->version, manifest->version));
  if (manifest->pub_date) FUZZ_CHECK(runtime::update::is_rfc3339(*manifest->pub_date));
  FUZZ_CHECK(manifest->platforms.has_value() != manifest->top_level.has_value());

  check_artifact(*manifest, runtime::update::current_target().platform_key());
  // Any platform the manifest names goes through the same checks.
  if (manifest->platforms) {
    for (const auto& entry : manifest->platforms->items()) check_artifact(*manifest, entry.key());
  }
  return 0;
}

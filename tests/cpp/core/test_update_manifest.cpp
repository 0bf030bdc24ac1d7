// The update check's portable pieces: version order, the endpoint filled
// from its template, and the release manifest the endpoint answers with.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/update_manifest.hpp"

namespace {

using runtime::Json;

// Turns a literal into a SemVer or throws with the parser's message, so a malformed table entry
// fails the test with its text instead of being compared.
runtime::SemVer version(const std::string& text) {
  auto parsed = runtime::SemVer::parse(text);
  if (!parsed) throw std::runtime_error(text + ": " + parsed.error().message);
  return *parsed;
}

// A candidate counts as an update only when it ranks strictly above the running version, so equal
// versions never do. Precedence decides first: numbers compare as numbers (0.10.0 above 0.9.0,
// beta.11 above beta.2), and a pre-release ranks below its release, so 0.6.2-beta.1 does not
// replace 0.6.2.
TEST(UpdateVersionOrder, NewerByPrecedenceThenBuildMetadata) {
  struct Case {
    const char* running;
    const char* candidate;
    bool update;
  };
  // At equal precedence build metadata breaks the tie: any metadata beats none (+1 over nothing),
  // numeric identifiers compare as numbers (+10 over +9), a numeric one ranks below an
  // alphanumeric one (+1 under +a), a longer list with the same prefix wins (+1.a over +1), and
  // text compares as text (+a under +b).
  const Case cases[] = {
      {"0.6.2", "0.7.0", true},          {"0.6.2", "0.7.0-beta.1", true},   {"0.6.2", "0.6.2-beta.1", false},
      {"0.6.2", "0.6.2", false},         {"0.6.2", "0.6.1", false},         {"0.6.2", "0.6.2+1", true},
      {"0.6.2+1", "0.6.2", false},       {"0.6.2+2", "0.6.2+10", true},     {"0.6.2+10", "0.6.2+9", false},
      {"0.6.2+1", "0.6.2+a", true},      {"0.6.2+1", "0.6.2+1.a", true},    {"0.6.2+b", "0.6.2+a", false},
      {"1.0.0-alpha", "1.0.0-alpha.1", true}, {"1.0.0-rc.1", "1.0.0", true}, {"1.0.0-beta.11", "1.0.0-beta.2", false},
      {"0.6.2+1", "0.6.2+1", false},     {"0.9.0", "0.10.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::update::is_update(version(c.running), version(c.candidate)), c.update)
        << c.candidate << " against " << c.running;
  }
}

// Each of {{target}}, {{arch}} and {{current_version}} is replaced whether its braces are plain or
// percent-encoded as %7B and %7D; the second template mixes both forms in one address.
TEST(UpdateEndpoint, FillsPlainAndPercentEncodedPlaceholders) {
  const runtime::update::UpdateTarget target{"linux", "x86_64"};
  EXPECT_EQ(runtime::update::fill_endpoint("https://u.example/{{target}}/{{arch}}/{{current_version}}", "0.6.2", target),
            "https://u.example/linux/x86_64/0.6.2");
  EXPECT_EQ(runtime::update::fill_endpoint(
                "https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D?v={{current_version}}",
                "0.6.2", target),
            "https://u.example/linux/x86_64/0.6.2?v=0.6.2");
#if defined(__x86_64__)
  // The key joins platform and architecture with a hyphen; this check is compiled only for x86_64
  // builds.
  EXPECT_EQ(runtime::update::current_target().platform_key(), "linux-x86_64");
#endif
}

// Each row pairs a response body with its expected parse error, or, when that is empty, the
// version read and the result of asking for the linux-x86_64 artifact.
TEST(ReleaseManifest, ReadsFieldsAndNamesWhatIsWrong) {
  const std::string sig = "c2ln";
  struct Case {
    std::string json;
    std::string error;                   // empty: valid
    std::string version = {};            // when valid
    std::string artifact_or_error = {};  // the artifact for linux-x86_64, or its failure
  };
  // A leading v is dropped, name stands in for a missing version (vv0.7.0-beta.1 reads as
  // 0.7.0-beta.1), and a platforms entry wins over the top-level url. With platforms present,
  // top-level url and signature are not required, and a missing platform or url is reported by
  // artifact_for, not by parsing.
  const Case cases[] = {
      {R"({"version":"v0.7.0","url":"https://d.example/a","signature":"c2ln"})", "", "0.7.0", "https://d.example/a"},
      {R"({"name":"vv0.7.0-beta.1","url":"https://d.example/a","signature":"c2ln","notes":"n","pub_date":"2024-05-01T10:00:00Z"})",
       "", "0.7.0-beta.1", "https://d.example/a"},
      {R"({"version":"0.7.0","url":"https://d.example/top","signature":"c2ln",
           "platforms":{"linux-x86_64":{"url":"https://d.example/linux","signature":"c2ln"}}})",
       "", "0.7.0", "https://d.example/linux"},
      {R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://d.example/w","signature":"c2ln"}}})", "",
       "0.7.0", "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {R"({"version":"0.7.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})", "", "0.7.0",
       "the `url` field was not set on the updater response"},
      {R"({"url":"https://d.example/a","signature":"c2ln"})", "the `version` field was not set on the updater response"},
      {R"({"version":"0.7.0","signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.7.0","url":"https://d.example/a"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.7.0","url":"https://d.example/a","signature":"c2ln","pub_date":"yesterday"})",
       "invalid value for `pub_date`: yesterday"},
      {R"({"version":"0.7","url":"https://d.example/a","signature":"c2ln"})",
       "invalid value for `version`: 0.7: a version needs major, minor and patch numbers"},
      {R"({"version":"0.7.0","url":"https://d.example/a","signature":"c2ln","notes":5})",
       "invalid value for `notes`: expected a text, found 5"},
      {R"({"version":"0.7.0","url":"file:///etc/passwd","signature":"c2ln"})",
       "invalid value for `url`: file:///etc/passwd: not a web address"},
      {R"({"version":"0.7.0","platforms":[]})", "invalid value for `platforms`: expected an object, found []"},
      {R"(["0.7.0"])", R"(invalid updater response: expected a JSON object, found ["0.7.0"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto manifest = runtime::update::parse_release_manifest(Json::parse(c.json));
    if (!c.error.empty()) {
      ASSERT_FALSE(manifest.ok());
      EXPECT_EQ(manifest.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    EXPECT_EQ(manifest->version.to_string(), c.version);
    // The key is fixed rather than taken from current_target, so the rows give the same result on
    // any build machine.
    auto artifact = runtime::update::artifact_for(*manifest, "linux-x86_64");
    EXPECT_EQ(artifact ? artifact->url : artifact.error().message, c.artifact_or_error);
  }
}

// Accepted forms include lowercase t and z, a space in place of T, a leap second 60 with
// fractional seconds, a colon-separated offset and 29 February of a leap year.
TEST(ReleaseManifest, PublicationDatesFollowRfc3339) {
  for (const char* good : {"2024-05-01T10:00:00Z", "2024-05-01t10:00:00z", "2024-05-01 10:00:00+02:00",
                           "2024-02-29T23:59:60.123456-11:30"}) {
    EXPECT_TRUE(runtime::update::is_rfc3339(good)) << good;
  }
  // Rejected: a missing time or offset, 29 February 2023, month 13, hour 24, a dot with no
  // fraction digits, an offset without its colon, trailing space and a two-digit year.
  for (const char* bad : {"", "2024-05-01", "2024-05-01T10:00:00", "2023-02-29T10:00:00Z", "2024-13-01T10:00:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0200",
                          "2024-05-01T10:00:00Z ", "24-05-01T10:00:00Z"}) {
    EXPECT_FALSE(runtime::update::is_rfc3339(bad)) << bad;
  }
}

}  // namespace

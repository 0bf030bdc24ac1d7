#include "runtime/update_manifest.hpp"

#include <cctype>

#include "runtime/url.hpp"

namespace runtime::update {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

Error not_set(std::string_view field) {
  return make_error("the `" + std::string(field) + "` field was not set on the updater response");
}

Error invalid_value(std::string_view field, const std::string& detail) {
  return make_error("invalid value for `" + std::string(field) + "`: " + detail);
}

// An optional text field: absent or null gives none.
Result<std::optional<std::string>> optional_text(const Json& body, const char* field) {
  if (!body.contains(field) || body[field].is_null()) return std::optional<std::string>();
  if (!body[field].is_string()) return invalid_value(field, "expected a text, found " + body[field].dump());
  return std::optional<std::string>(body[field].get<std::string>());
}

Result<ReleaseArtifact> read_artifact(const Json& object) {
  if (!object.contains("url") || object["url"].is_null()) return not_set("url");
  if (!object.contains("signature") || object["signature"].is_null()) return not_set("signature");
  if (!object["url"].is_string()) return invalid_value("url", "expected a text, found " + object["url"].dump());
  if (!object["signature"].is_string()) {
    return invalid_value("signature", "expected a text, found " + object["signature"].dump());
  }
  const std::string url = object["url"].get<std::string>();
  auto parsed = parse_url(url);
  if (!parsed) return invalid_value("url", url + ": " + parsed.error().message);
  if (parsed->scheme != "https" && parsed->scheme != "http") return invalid_value("url", url + ": not a web address");
  return ReleaseArtifact{parsed->serialize(), object["signature"].get<std::string>()};
}

bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

UpdateTarget current_target() {
#if defined(__x86_64__)
  return {"linux", "x86_64"};
#elif defined(__aarch64__)
  return {"linux", "aarch64"};
#elif defined(__i386__)
  return {"linux", "i686"};
#elif defined(__arm__)
  return {"linux", "armv7"};
#elif defined(__riscv) && __riscv_xlen == 64
  return {"linux", "riscv64"};
#else
#error "unknown architecture: add its update name"
#endif
}

std::string fill_endpoint(std::string endpoint, std::string_view current_version, const UpdateTarget& target) {
  replace_all(endpoint, "%7B%7Bcurrent_version%7D%7D", current_version);
  replace_all(endpoint, "%7B%7Btarget%7D%7D", target.target);
  replace_all(endpoint, "%7B%7Barch%7D%7D", target.arch);
  replace_all(endpoint, "{{current_version}}", current_version);
  replace_all(endpoint, "{{target}}", target.target);
  replace_all(endpoint, "{{arch}}", target.arch);
  return endpoint;
}

Result<ReleaseManifest> parse_release_manifest(const Json& body) {
  if (!body.is_object()) return make_error("invalid updater response: expected a JSON object, found " + body.dump());
  ReleaseManifest manifest;

  const char* version_field = body.contains("version") ? "version" : "name";
  if (!body.contains(version_field) || body[version_field].is_null()) return not_set("version");
  if (!body[version_field].is_string()) {
    return invalid_value(version_field, "expected a text, found " + body[version_field].dump());
  }
  const std::string version_text = body[version_field].get<std::string>();
  auto version = SemVer::parse(std::string_view(version_text).substr(std::min(version_text.find_first_not_of('v'), version_text.size())));
  if (!version) return invalid_value(version_field, version_text + ": " + version.error().message);
  manifest.version = std::move(*version);

  auto notes = optional_text(body, "notes");
  if (!notes) return notes.error();
  manifest.notes = std::move(*notes);

  auto pub_date = optional_text(body, "pub_date");
  if (!pub_date) return pub_date.error();
  if (*pub_date && !is_rfc3339(**pub_date)) return invalid_value("pub_date", **pub_date);
  manifest.pub_date = std::move(*pub_date);

  if (body.contains("platforms") && !body["platforms"].is_null()) {
    if (!body["platforms"].is_object()) {
      return invalid_value("platforms", "expected an object, found " + body["platforms"].dump());
    }
    manifest.platforms = body["platforms"];
  } else {
    auto artifact = read_artifact(body);
    if (!artifact) return artifact.error();
    manifest.top_level = std::move(*artifact);
  }
  return manifest;
}

Result<ReleaseArtifact> artifact_for(const ReleaseManifest& manifest, const std::string& platform_key) {
  if (!manifest.platforms) return *manifest.top_level;
  const Json& platforms = *manifest.platforms;
  if (!platforms.contains(platform_key)) {
    return make_error("the platform `" + platform_key + "` was not found on the response `platforms` object");
  }
  const Json& entry = platforms[platform_key];
  if (!entry.is_object()) {
    return invalid_value("platforms", "the entry `" + platform_key + "` is not an object");
  }
  return read_artifact(entry);
}

bool is_update(const SemVer& running, const SemVer& candidate) { return compare_including_build(candidate, running) > 0; }

bool is_rfc3339(std::string_view text) {
  // full-date "T" partial-time time-offset
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset_hour = 0, offset_minute = 0;
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day)) {
    return false;
  }
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
  if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 60) return false;
  size_t at = 19;
  if (text[at] == '.') {
    const size_t start = ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == start) return false;
  }
  if (at >= text.size()) return false;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-') return false;
  return at + 6 == text.size() && digits(text, at + 1, 2, offset_hour) && text[at + 3] == ':' &&
         digits(text, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

}  // namespace runtime::update

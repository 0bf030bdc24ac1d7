// The URL scope check. Each entry is a URL pattern whose empty path ("" or
// "/"), query and fragment are widened to "*", so an origin entry admits
// every path, query and fragment on exactly that scheme, host and port.
#include "runtime/scope.hpp"
#include "runtime/url_pattern.hpp"

namespace runtime {

namespace {

std::optional<UrlPattern> entry_pattern(const Json& entry) {
  if (!entry.is_object() || !entry.contains("url") || !entry.at("url").is_string()) return std::nullopt;
  auto init = parse_url_pattern_text(entry.at("url").get<std::string>());
  if (!init) return std::nullopt;
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  auto pattern = UrlPattern::compile(*init);
  if (!pattern) return std::nullopt;  // a malformed entry admits nothing
  return std::move(*pattern);
}

bool any_entry_matches(const std::vector<Json>& entries, const Url& url) {
  for (const Json& entry : entries) {
    const auto pattern = entry_pattern(entry);
    if (pattern && pattern->matches(url)) return true;
  }
  return false;
}

}  // namespace

bool url_in_scope(const ScopeEntries& scope, const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") return false;
  if (any_entry_matches(scope.deny, url)) return false;
  return any_entry_matches(scope.allow, url);
}

bool url_in_scope(const ScopeEntries& scope, std::string_view url) {
  const auto parsed = parse_url(url);
  return parsed.ok() && url_in_scope(scope, *parsed);
}

}  // namespace runtime

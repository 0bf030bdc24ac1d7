// The access check for facility commands and the scopes it hands on.
#include <algorithm>
#include <cctype>

#include "runtime/acl.hpp"
#include "runtime/url.hpp"

namespace runtime {

namespace {

// Compares byte by byte after ASCII lower-casing; the unsigned char cast keeps bytes above 127
// within the range std::tolower accepts, and texts of different lengths never match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The page is local when its URL has the private origin's scheme and host.
bool is_local_page(const Result<Url>& page, std::string_view private_origin) {
  if (!page) return false;
  // The private origin is parsed again on every call; if it fails to parse, or either URL lacks a
  // host, no page counts as local.
  const auto origin = parse_url(private_origin);
  if (!origin || !origin->host || !page->host) return false;
  return page->scheme == origin->scheme && equal_ignoring_ascii_case(*page->host, *origin->host);
}

// An empty pattern list matches no label.
bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const LabelPattern& p) { return p.matches(label); });
}

void append_scope(ScopeEntries& entries, const AccessScope& scope) {
  entries.allow.insert(entries.allow.end(), scope.allow.begin(), scope.allow.end());
  entries.deny.insert(entries.deny.end(), scope.deny.begin(), scope.deny.end());
}

}  // namespace

// A pattern that fails to parse returns its parse error unchanged, and no origin is built.
Result<GrantOrigin> GrantOrigin::remote(std::string_view url_pattern) {
  auto pattern = UrlPattern::parse(url_pattern);
  if (!pattern) return pattern.error();
  GrantOrigin origin;
  origin.kind = Kind::Remote;
  origin.remote_url = std::move(*pattern);
  return origin;
}

// The first label text that fails to compile ends the call with its error, so a grant is never
// returned with only some of its patterns.
Result<CommandGrant> CommandGrant::make(const std::vector<std::string>& windows,
                                        const std::vector<std::string>& webviews, GrantOrigin origin,
                                        std::optional<std::uint64_t> scope) {
  CommandGrant grant;
  for (const auto& text : windows) {
    auto pattern = LabelPattern::compile(text);
    if (!pattern) return pattern.error();
    grant.windows.push_back(std::move(*pattern));
  }
  for (const auto& text : webviews) {
    auto pattern = LabelPattern::compile(text);
    if (!pattern) return pattern.error();
    grant.webviews.push_back(std::move(*pattern));
  }
  grant.origin = std::move(origin);
  grant.scope = scope;
  return grant;
}

AccessList::AccessList(GrantMap allowed, GrantMap denied, std::map<std::uint64_t, AccessScope> command_scopes,
                       std::map<std::string, AccessScope, std::less<>> global_scopes)
    : allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)) {}

Result<GrantList> AccessList::check_command_access(std::string_view key, std::string_view window_label,
                                                   std::string_view webview_label, std::string_view page_url,
                                                   std::string_view private_origin) const {
  // Keys that is_facility_command rejects get an empty grant list rather than a refusal.
  if (!is_facility_command(key)) return GrantList{};
  // The deny map is checked before the allow map, so a key listed in both is refused.
  if (denied_.find(key) != denied_.end()) return make_error(access_refusal(key));
  const auto entry = allowed_.find(key);
  if (entry == allowed_.end()) return make_error(access_refusal(key));

  const Result<Url> page = parse_url(page_url);
  const bool local = is_local_page(page, private_origin);
  GrantList applicable;
  for (const CommandGrant& grant : entry->second) {
    // Local grants apply only to local pages. Remote grants apply only to pages that are not
    // local, whose URL parsed, and that match the remote pattern; a remote grant with no pattern
    // never applies.
    const bool origin_matches = grant.origin.kind == GrantOrigin::Kind::Local
                                    ? local
                                    : !local && page && grant.origin.remote_url && grant.origin.remote_url->matches(*page);
    if (!origin_matches) continue;
    // A grant applies when its webview patterns match the webview label or its window patterns
    // match the window label.
    if (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label)) {
      applicable.push_back(std::cref(grant));
    }
  }
  if (applicable.empty()) return make_error(access_refusal(key));
  return applicable;
}

ScopeEntries AccessList::command_scope_entries(const GrantList& grants, std::string_view facility) const {
  ScopeEntries entries;
  std::vector<std::uint64_t> seen;
  for (const CommandGrant& grant : grants) {
    // Grants without a scope add nothing, and a scope id is appended once. For example, grants
    // with scopes 4, 4 and none append scope 4's entries a single time. An id missing from
    // command_scopes_ is skipped.
    if (!grant.scope || std::find(seen.begin(), seen.end(), *grant.scope) != seen.end()) continue;
    seen.push_back(*grant.scope);
    if (const auto scope = command_scopes_.find(*grant.scope); scope != command_scopes_.end()) {
      append_scope(entries, scope->second);
    }
  }
  // The facility's global scope is appended after every command scope.
  if (const auto global = global_scopes_.find(facility); global != global_scopes_.end()) {
    append_scope(entries, global->second);
  }
  return entries;
}

// Denied, unlisted and unmatched keys all get this same text.
std::string access_refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace runtime

// The access list: which facility commands a page may invoke, from which
// windows and origin, and which scopes (file paths, URLs) those commands get.
// Built once before any window exists and only read afterwards, so checks
// from any thread need no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/command_key.hpp"
#include "runtime/glob.hpp"
#include "runtime/invocation.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "runtime/url_pattern.hpp"

namespace runtime {

// Window and web-view label patterns are shell-style globs, "\" escaping.
using LabelPattern = GlobPattern;

// Where the calling page must come from for a grant to apply.
struct GrantOrigin {
  enum class Kind { Local, Remote } kind = Kind::Local;
  std::optional<UrlPattern> remote_url;  // Remote only

  static GrantOrigin local() { return {}; }
  static Result<GrantOrigin> remote(std::string_view url_pattern);
};

struct CommandGrant {
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  GrantOrigin origin;
  std::optional<std::uint64_t> scope;  // a key of the command scopes

  // A grant from label pattern texts, compiled here.
  static Result<CommandGrant> make(const std::vector<std::string>& windows, const std::vector<std::string>& webviews,
                                   GrantOrigin origin, std::optional<std::uint64_t> scope);
};

struct AccessScope {
  std::vector<Json> allow;  // {"path": …} or {"url": …}
  std::vector<Json> deny;
};

// The grants that let one call through; they point into the access list,
// which outlives every call.
using GrantList = std::vector<std::reference_wrapper<const CommandGrant>>;

class AccessList {
 public:
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  AccessList(GrantMap allowed, GrantMap denied, std::map<std::uint64_t, AccessScope> command_scopes,
             std::map<std::string, AccessScope, std::less<>> global_scopes);

  // The grants that apply to a call of `key` from the given window, web view
  // and page; or the refusal "Command <key> not allowed by ACL". Application
  // commands (keys not beginning "plugin:") are never checked: they pass with
  // no grants. A page is local when its URL has the scheme and host of
  // `private_origin`.
  Result<GrantList> check_command_access(std::string_view key, std::string_view window_label,
                                         std::string_view webview_label, std::string_view page_url,
                                         std::string_view private_origin) const;

  // The allow and deny entries of the scopes the grants name (each scope
  // once, in grant order), followed by the facility's global scope.
  ScopeEntries command_scope_entries(const GrantList& grants, std::string_view facility = {}) const;

  const GrantMap& allowed() const { return allowed_; }
  const GrantMap& denied() const { return denied_; }
  const std::map<std::uint64_t, AccessScope>& command_scopes() const { return command_scopes_; }

 private:
  GrantMap allowed_;
  GrantMap denied_;
  std::map<std::uint64_t, AccessScope> command_scopes_;
  std::map<std::string, AccessScope, std::less<>> global_scopes_;
};

// The refusal text for a key.
std::string access_refusal(std::string_view key);

}  // namespace runtime

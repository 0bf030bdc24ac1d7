// The built-in capability: the access list the pages of both windows run under.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/acl.hpp"
#include "runtime/result.hpp"

namespace quillvane::config {

// Scope numbers of the access list's command scopes.
inline constexpr std::uint64_t kReadScope = 1;
inline constexpr std::uint64_t kWriteScope = 2;
inline constexpr std::uint64_t kUrlScope = 3;

// The access list with `api_url` (an https origin without path) as the one
// entry of the URL scope.
runtime::Result<runtime::AccessList> build_access_list(std::string_view api_url);

// The access list of this build (its API origin comes from the build settings).
runtime::Result<runtime::AccessList> built_in_access_list();

}  // namespace quillvane::config

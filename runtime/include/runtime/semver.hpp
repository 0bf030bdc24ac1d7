// Semantic Versioning 2.0.0 versions: parsing, text form and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
  std::string build;             // build metadata (ignored for precedence)

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence order of Semantic Versioning (build metadata ignored).
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
inline bool same_precedence(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

// Precedence, then build metadata: a version without build metadata ranks
// below the same version with it; identifiers are compared one by one,
// numeric ones by value and below text ones, text ones as text. Decides
// whether an update is newer than the running version.
std::strong_ordering compare_including_build(const SemVer& a, const SemVer& b);

}  // namespace runtime

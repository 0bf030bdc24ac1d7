#include "runtime/semver.hpp"

#include <algorithm>
#include <cctype>

namespace runtime {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool valid_identifier(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return make_error("invalid " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0') return make_error("leading zero in the " + std::string(what) + " version number");
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return make_error("the " + std::string(what) + " version number is too large");
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer version;
  const size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (!valid_identifier(id)) return make_error("invalid build metadata in version \"" + std::string(text) + "\"");
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!valid_identifier(id)) return make_error("invalid pre-release identifier in version");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return make_error("leading zero in a pre-release identifier");
      version.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return make_error("a version needs major, minor and patch numbers");
  auto major = parse_number(core[0], "major");
  if (!major) return major.error();
  auto minor = parse_number(core[1], "minor");
  if (!minor) return minor.error();
  auto patch = parse_number(core[2], "patch");
  if (!patch) return patch.error();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) text += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) text += "+" + build;
  return text;
}

// One dot-separated identifier against another: numeric ones by value (and
// below any text one), text ones byte by byte.
static std::strong_ordering compare_identifier(std::string_view x, std::string_view y) {
  const bool xn = all_digits(x), yn = all_digits(y);
  if (xn && yn) {
    // Build identifiers may carry leading zeros: compare the values, then
    // the longer spelling last.
    const std::string_view xv = x.substr(std::min(x.find_first_not_of('0'), x.size()));
    const std::string_view yv = y.substr(std::min(y.find_first_not_of('0'), y.size()));
    if (xv.size() != yv.size()) return xv.size() <=> yv.size();
    if (auto c = xv <=> yv; c != 0) return c;
    return x.size() <=> y.size();
  }
  if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
  return x <=> y;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;  // 1.0.0 > 1.0.0-alpha
  if (b.pre.empty()) return std::strong_ordering::less;
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  return a.pre.size() <=> b.pre.size();
}

std::strong_ordering compare_including_build(const SemVer& a, const SemVer& b) {
  if (auto c = compare(a, b); c != 0) return c;
  if (a.build.empty() || b.build.empty()) return !a.build.empty() <=> !b.build.empty();
  const auto xs = split(a.build, '.');
  const auto ys = split(b.build, '.');
  for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
    if (auto c = compare_identifier(xs[i], ys[i]); c != 0) return c;
  }
  return xs.size() <=> ys.size();
}

}  // namespace runtime

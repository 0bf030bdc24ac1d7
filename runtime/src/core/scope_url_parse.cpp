// Absolute URL parsing after the WHATWG URL rules, as far as absolute input
// goes (no base URLs). Internationalised host names are refused rather than
// converted, since nothing here needs them.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

#include "runtime/text.hpp"
#include "runtime/url.hpp"

namespace runtime {

namespace {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set) {
  // Every set encodes bytes below 0x20 and above 0x7e, one byte at a time, which includes DEL and
  // each byte of a multi-byte character.
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      // Each wider set builds on a narrower one: SpecialQuery extends Query, Path extends Query,
      // and Userinfo extends Path.
      return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  // Reached only for a value outside the enum, which is then treated as encoded.
  return true;
}

// Each byte in the set becomes "%" and two upper-case hex digits, so a space gives "%20". "%" is
// in no set, so text that is already encoded passes through unchanged.
std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else {
      out += ch;
    }
  }
  return out;
}


std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // A domain adds controls, "%" and DEL to the bytes forbidden in any host.
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// One IPv4 number: decimal, octal with a leading 0, hex with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // "0x" or "0X" selects hex and any other leading 0 selects octal. So "010" is 8, while "0x" and
  // "0" alone both give 0.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    // The parse fails on any byte that hex_value rejects or whose value is not below the radix, so
    // "09" fails as octal.
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Saturates far past any valid address, so that the range check refuses it.
    value = std::min<std::uint64_t>(value * radix + digit, 1ull << 40);
  }
  return value;
}

// Always returns at least one part and keeps empty ones: "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A single trailing empty part (from a final dot) is ignored. "1.2.3.4." is judged by "4",
// "example.com" by "com" (not a number), and "." gives false.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  // Also accepts hex and octal forms such as "0x1f". A host like "example.1" counts as ending in a
  // number and is then sent to IPv4 parsing, where it fails.
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is allowed, as in "1.2.3.4.".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return make_error("invalid IPv4 address");
    numbers.push_back(*number);
  }
  // Every number except the last must fit in one byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return make_error("invalid IPv4 address");
  }
  // The last number fills the bytes left over, which is 5 minus the count. One number may reach
  // 2^32 and four numbers 2^8. The saturated 2^40 from the number parser always exceeds this
  // limit.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// "[...]" in its compressed, lower-case form.
Result<std::string> parse_ipv6(std::string_view bracketed) {
  const std::string inner(bracketed.substr(1, bracketed.size() - 2));
  std::array<unsigned char, 16> bytes{};
  // Zone identifiers are refused before inet_pton is asked to parse the address.
  if (inner.find('%') != std::string::npos || inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) {
    return make_error("invalid IPv6 address");
  }
  std::array<unsigned, 8> pieces{};
  // Each piece is built from two bytes in network (big-endian) order.
  for (size_t i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // The longest run of two or more zero pieces (the first of equals) is compressed.
  int best_start = -1, best_length = 1;
  // Because best_length starts at 1 and the comparison is strict, only runs of two or more
  // qualify, and the first of equal runs wins.
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    // Inside the address a single ":" is enough, because the piece before it already appended its
    // own ":". Trace of 1:0:0:0:0:0:0:0: "1:" then ":" gives "[1::]", and all zeros give "[::]".
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string piece;
    unsigned value = pieces[i];
    // The do-while writes a zero piece as "0". Other pieces get no leading zeros.
    do {
      piece.insert(piece.begin(), kHex[value & 0xf]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// A bracketed host is parsed as IPv6. A non-special scheme keeps an opaque host that only refuses
// forbidden bytes and encodes controls. A special scheme gets domain or IPv4 handling.
Result<std::string> parse_host(std::string_view text, bool special) {
  if (!text.empty() && text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return make_error("invalid IPv6 address");
    return parse_ipv6(text);
  }
  if (!special) {
    for (char c : text) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return make_error("invalid host");
    }
    return percent_encode(text, EncodeSet::C0Control);
  }
  // The checks below run on the percent_decode result, not on the raw text.
  const std::string decoded = percent_decode(text);
  if (decoded.empty()) return make_error("empty host");
  for (char c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return make_error("internationalised host names are not supported");
    if (is_forbidden_domain_code_point(byte)) return make_error("invalid host");
  }
  std::string host = ascii_lower(decoded);
  if (ends_in_a_number(host)) return parse_ipv4(host);
  return host;
}

bool is_single_dot(std::string_view segment) {
  // "%2e" counts as a dot in either letter case, as does ".%2E" in is_double_dot.
  return segment == "." || ascii_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// A hierarchical path, beginning with "/" (or empty), into its serialised form.
std::string parse_path(std::string_view text, bool special) {
  std::vector<std::string> segments;
  // An empty path serialises as "/" for special schemes and stays empty otherwise.
  if (text.empty()) return special ? "/" : "";
  auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  size_t start = is_separator(text[0]) ? 1 : 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view segment = text.substr(start, end - start);
    const bool at_end = end >= text.size();
    // ".." removes the previous segment but never goes above the root. At the end it leaves an
    // empty segment, so "/a/b/.." gives "/a/" and "/.." gives "/".
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (at_end) segments.emplace_back();
    } else {
      // Empty segments, as in "//", are kept, so "/a//b" stays "/a//b".
      segments.push_back(percent_encode(segment, EncodeSet::Path));
    }
    if (at_end) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

Result<std::string> parse_port(std::string_view text, std::string_view scheme) {
  if (text.empty()) return std::string();
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return make_error("invalid port");
  }
  std::uint32_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The value is checked after each digit, so a long digit string cannot wrap around.
    if (value > 65535) return make_error("invalid port");
  }
  std::string port = std::to_string(value);
  // Leading zeros are dropped by to_string, so "0080" on http is a default port and becomes empty.
  if (port == default_port(scheme)) return std::string();
  return port;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Returns empty for "file" and every non-special scheme, so their ports are never dropped.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing controls and blanks go; tabs and line breaks go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  // The scheme must start with a letter and be followed by ":". Otherwise the input is treated as
  // relative and refused.
  if (input.empty() || !std::isalpha(static_cast<unsigned char>(input[0]))) return make_error("relative URL without a base");
  size_t colon = 1;
  while (colon < input.size() && (std::isalnum(static_cast<unsigned char>(input[colon])) || input[colon] == '+' ||
                                  input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  if (colon >= input.size() || input[colon] != ':') return make_error("relative URL without a base");

  Url url;
  url.scheme = ascii_lower(std::string_view(input).substr(0, colon));
  const bool special = is_special_scheme(url.scheme);
  std::string_view rest = std::string_view(input).substr(colon + 1);

  // Fragment and query are cut off first; neither can hold the other's start
  // except the fragment, which may hold "?".
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment starts at the first "#", so a "?" after it stays part of the fragment.
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, question);
  }

  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (special && url.scheme != "file") {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);

    // The last "@" splits off the userinfo. Earlier "@" signs stay in the username or password,
    // encoded by the Userinfo set.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const size_t split = userinfo.find(':');
      url.username = percent_encode(userinfo.substr(0, split), EncodeSet::Userinfo);
      if (split != std::string_view::npos) url.password = percent_encode(userinfo.substr(split + 1), EncodeSet::Userinfo);
      authority = authority.substr(at + 1);
      if (authority.empty()) return make_error("credentials without a host");
    }
    std::string_view host_text = authority;
    std::string_view port_text;
    size_t port_colon = std::string_view::npos;
    // A port colon is accepted only directly after "]". Any other text after the bracket is
    // refused.
    if (!authority.empty() && authority.front() == '[') {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return make_error("invalid IPv6 address");
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return make_error("invalid host");
        port_colon = close + 1;
      }
    } else {
      port_colon = authority.find(':');
    }
    if (port_colon != std::string_view::npos) {
      host_text = authority.substr(0, port_colon);
      port_text = authority.substr(port_colon + 1);
    }

    // File URLs refuse credentials and ports, and "localhost" becomes the empty host.
    if (url.scheme == "file") {
      if (!url.username.empty() || !url.password.empty() || !port_text.empty()) return make_error("invalid file URL");
      if (host_text.empty()) {
        url.host = "";
      } else {
        auto host = parse_host(host_text, true);
        if (!host) return host.error();
        url.host = *host == "localhost" ? std::string() : std::move(*host);
      }
    } else {
      if (special && host_text.empty()) return make_error("empty host");
      // A non-special scheme may have an empty host only when no credentials and no port are
      // given.
      if (host_text.empty() && (!url.username.empty() || !url.password.empty() || !port_text.empty())) {
        return make_error("empty host");
      }
      auto host = parse_host(host_text, special);
      if (!host) return host.error();
      url.host = std::move(*host);
      auto port = parse_port(port_text, url.scheme);
      if (!port) return port.error();
      url.port = std::move(*port);
    }
    url.path = parse_path(rest, special);
  } else if (url.scheme == "file") {
    url.host = "";
    url.path = parse_path(rest, true);
  } else if (!rest.empty() && rest.front() == '/') {
    url.path = parse_path(rest, special);
  } else {
    // Paths that do not begin with "/" are kept as opaque text, with only controls encoded.
    url.path = percent_encode(rest, EncodeSet::C0Control);  // an opaque path ("mailto:…")
  }
  return url;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // The username is written even when empty if a password exists, giving ":secret@".
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (!port.empty()) out += ":" + port;
  } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace runtime

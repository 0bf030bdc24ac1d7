/*
 * Byte-level checks and ASCII-only case handling for header names and values. Every test looks at
 * single bytes, so a byte above 0x7F is never treated as a letter and is left unchanged by
 * lower-casing.
 */
#include "http_header_syntax.hpp"

#include <algorithm>
#include <cstdint>

namespace runtime::http {

namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps A–Z onto a–z and leaves a–z as they are, so one range test covers both
  // cases: 'G' (0x47) becomes 0x67, 'g', while '[' (0x5B) becomes 0x7B and still fails.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool is_valid_header_name(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Accepts tab and every byte from space upward except DEL, so CR, LF and other control bytes
    // fail; an empty value passes.
    return c == '\t' || (c >= 0x20 && c != 0x7f);
  });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace runtime::http

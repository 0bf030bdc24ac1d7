/*
 * Decodes data: URLs into a media type and a body. The text before the first comma is the media
 * type; the text after it is percent-decoded and, when the last parameter is base64, decoded again
 * by the forgiving Base64 rules.
 */
#include "http_data_url.hpp"

#include "runtime/text.hpp"

#include <cstdint>

#include "http_header_syntax.hpp"

namespace runtime::http {

namespace {

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}


// Maps a character of the standard Base64 alphabet to its 6-bit value, and anything else to -1.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The forgiving Base64 decode of the Infra standard: whitespace ignored,
// padding optional but never misplaced.
Result<std::string> forgiving_base64_decode(std::string_view input) {
  std::string data;
  for (char c : input) {
    if (!is_ascii_whitespace(c)) data.push_back(c);
  }
  // Padding is removed only when the length is a multiple of 4, so "QQ==" becomes "QQ" while a
  // lone "QQ=" keeps its "=" and fails below.
  if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
    data.pop_back();
    if (data.back() == '=') data.pop_back();
  }
  // A single leftover character carries only 6 bits, not enough for a byte.
  if (data.size() % 4 == 1) return make_error("invalid base64 in data URL");
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  // For "QQ": Q is 16, the second Q makes the buffer 16<<6|16 = 1040 with 12 bits, so one byte
  // (1040>>4)&0xff = 65 ('A') is emitted and the last 4 bits are dropped.
  for (char c : data) {
    const int value = base64_value(c);
    if (value < 0) return make_error("invalid base64 in data URL");
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

Result<DataUrl> decode_data_url(std::string_view url) {
  // The scheme matches in any case, so "DATA:" is accepted as well.
  if (url.size() < 5 || !equals_ignoring_case(url.substr(0, 5), "data:")) return make_error("not a data URL");
  const std::string_view rest = url.substr(5);
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return make_error("invalid data URL: no comma");
  std::string_view media_type = trim(rest.substr(0, comma));
  std::string body = percent_decode(rest.substr(comma + 1));

  bool base64 = false;
  // Only the last parameter is examined, in any case and with whitespace trimmed, so ";Base64"
  // counts but ";base64;x=1" does not.
  if (const size_t semicolon = media_type.rfind(';'); semicolon != std::string_view::npos) {
    std::string_view parameter = trim(media_type.substr(semicolon + 1));
    if (equals_ignoring_case(parameter, "base64")) {
      base64 = true;
      media_type = trim(media_type.substr(0, semicolon));
    }
  }
  if (base64) {
    auto decoded = forgiving_base64_decode(body);
    if (!decoded) return decoded.error();
    body = std::move(*decoded);
  }

  DataUrl result;
  if (media_type.empty()) {
    // An empty type gets the default, so "data:;base64,QQ==" yields "text/plain;charset=US-ASCII"
    // with the body "A".
    result.media_type = "text/plain;charset=US-ASCII";
  } else if (media_type.front() == ';') {
    // Parameters without a type keep them under text/plain, e.g. ";charset=utf-8" becomes
    // "text/plain;charset=utf-8".
    result.media_type = "text/plain" + std::string(media_type);
  } else {
    result.media_type = std::string(media_type);
  }
  result.body = std::move(body);
  return result;
}

}  // namespace runtime::http

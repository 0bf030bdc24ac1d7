// Small text helpers shared by the runtime: percent-decoding, UTF-8 repair
// and making outside text safe for one log line.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The value of one hexadecimal digit, or -1.
int hex_value(char c);
// Decodes "%XX" sequences to their bytes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);
// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Control characters escaped as "\xNN", so the text cannot start a new log line.
std::string escape_for_log(std::string_view text);

}  // namespace runtime

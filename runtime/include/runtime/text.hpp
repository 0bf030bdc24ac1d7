// Small text helpers shared by the runtime: percent-decoding and making
// outside text safe for one log line (UTF-8 repair lives in utf8.hpp).
#pragma once

#include <string>
#include <string_view>

#include "runtime/utf8.hpp"

namespace runtime {

// The value of one hexadecimal digit, or -1.
int hex_value(char c);
// Decodes "%XX" sequences to their bytes; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);
// Control characters escaped as "\xNN", so the text cannot start a new log line.
std::string escape_for_log(std::string_view text);

}  // namespace runtime

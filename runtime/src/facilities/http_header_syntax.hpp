// What HTTP allows in a header field (RFC 9110) and other text checks, shared
// by the HTTP facility and the WebSocket client, which both take headers from
// pages.
#pragma once

#include <string>
#include <string_view>

namespace runtime::http {

// A token: one or more of the visible characters except delimiters.
bool is_valid_header_name(std::string_view name);

// Tab and bytes from 0x20 upwards except 0x7F; no line breaks, so a value can
// never start a header of its own.
bool is_valid_header_value(std::string_view value);

std::string ascii_lower(std::string_view text);

bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace runtime::http

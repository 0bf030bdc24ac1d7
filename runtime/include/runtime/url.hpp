// Absolute URLs parsed the way browsers parse them (the WHATWG URL rules for
// absolute input): scheme and host lower-cased, the scheme's default port
// dropped, "." and ".." path segments resolved, unsafe characters
// percent-encoded. Whoever checks a URL against a scope and then uses it
// should use the parsed form (`serialize`), so that the check and the use
// see the same URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace runtime {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  std::optional<std::string> host;  // absent for URLs without authority
  std::string port;      // decimal digits; empty for none or the scheme's default
  std::string path;      // "/a/b" (or an opaque path such as "text" in "mailto:text")
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The URL's text form.
  std::string serialize() const;
};

// Parses an absolute URL; an error for relative or malformed input.
Result<Url> parse_url(std::string_view input);

// Whether the scheme is one of the special schemes (http, https, ws, wss, ftp, file).
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme ("443" for https), or empty.
std::string_view default_port(std::string_view scheme);

}  // namespace runtime

// URL patterns after the URL Pattern standard: a pattern per URL component
// ("https", "api.example.com", "/users/:id", "*"), each compiled once to a
// regular expression and matched against the parsed URL's component.
//
// Supported syntax per component: fixed text, "\" escapes, named groups
// ":name", regular-expression groups "(...)", the wildcard "*", groups "{...}"
// and the modifiers "?", "*" and "+".
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/url.hpp"

namespace runtime {

// The component patterns; an absent component matches everything ("*").
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
};

// Splits a whole pattern text ("https://*.example.com:8080/api/*?x=1#top")
// into its component patterns. Components the text does not give are left
// absent, except the port: a pattern that names a host but no port admits
// only the scheme's default port (empty port).
Result<UrlPatternInit> parse_url_pattern_text(std::string_view text);

class UrlPattern {
 public:
  static Result<UrlPattern> compile(const UrlPatternInit& init);
  // parse_url_pattern_text followed by compile.
  static Result<UrlPattern> parse(std::string_view text);

  bool matches(const Url& url) const;

 private:
  struct Component {
    std::string pattern;
    std::regex regex;
  };
  std::vector<Component> components_;  // protocol, username, password, hostname, port, pathname, search, hash
};

}  // namespace runtime

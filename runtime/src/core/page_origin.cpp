/*
 * Builds the page origin "<scheme>://localhost", tests whether a URL lies on it and joins a URL
 * onto it.
 */
#include "runtime/page_origin.hpp"

namespace runtime {

std::string page_origin(std::string_view scheme) { return std::string(scheme) + "://localhost"; }

bool is_on_origin(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string url_on_origin(std::string_view origin, std::string_view url) {
  const std::string root = std::string(origin) + "/";
  // "/index.html" is appended as is, and "index.html" gets a "/" first; both give origin +
  // "/index.html".
  if (url.starts_with("/")) return std::string(origin) + std::string(url);
  return root + std::string(url);
}

}  // namespace runtime

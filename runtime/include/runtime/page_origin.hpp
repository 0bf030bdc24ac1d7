// The private origin the shell serves its pages from, and the addresses on it.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// "<scheme>://localhost": the origin of the pages served from the asset table.
std::string page_origin(std::string_view scheme);

// Whether `url` lies on `origin`: the origin itself, or followed by a path,
// a query or a fragment (so "<origin>.evil" does not).
bool is_on_origin(std::string_view url, std::string_view origin);

// The address a window's configured URL ("index.html", "#settings", "/x",
// empty) names on `origin`.
std::string url_on_origin(std::string_view origin, std::string_view url);

}  // namespace runtime

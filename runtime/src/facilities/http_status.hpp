// Standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace runtime::http {

// The registered reason phrase of `status` ("Forbidden" for 403), or an empty
// text when the code has none.
std::string_view standard_reason_phrase(int status);

}  // namespace runtime::http

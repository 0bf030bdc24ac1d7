// Decoding one JSON argument of an application command, with the exact
// rejection texts pages receive.
#pragma once

#include <string>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace quillvane {

runtime::Result<bool> boolean_argument(const runtime::Invocation& invocation, const std::string& key);
runtime::Result<double> f64_argument(const runtime::Invocation& invocation, const std::string& key);

// How a rejection names a JSON value it did not expect ("integer `1`"…).
std::string describe_unexpected(const runtime::Json& value);

}  // namespace quillvane

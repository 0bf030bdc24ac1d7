#pragma once

#include <nlohmann/json.hpp>

namespace runtime {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace runtime

// Reading numbers out of command arguments: JSON from a page carries them
// as unsigned or signed integers depending on who built it.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/json.hpp"

namespace runtime::http {

// A non-negative integer no larger than `max`, or none.
inline std::optional<std::uint64_t> json_unsigned(const Json& value, std::uint64_t max = UINT64_MAX) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  if (number > max) return std::nullopt;
  return number;
}

}  // namespace runtime::http

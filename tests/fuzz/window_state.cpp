// The window-state file as it may be found on disk: read strictly; whatever
// is accepted is written back in the fixed form, which reads as the same map.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/window_state_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto map = runtime::parse_window_state(text);
  if (!map) return 0;
  const std::string written = runtime::serialize_window_state(*map);
  const auto again = runtime::parse_window_state(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *map);
  FUZZ_CHECK(runtime::serialize_window_state(*again) == written);
  return 0;
}

// A hand-over message from a later launch: split into the working folder and
// the arguments; a hand-over built from those pieces splits the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/facilities/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const runtime::HandOver hand_over = runtime::decode_hand_over_text(bytes);
  // A launch always sends at least its program path.
  if (hand_over.args.empty()) return 0;
  const std::string text = runtime::encode_hand_over_text(hand_over.cwd, hand_over.args);
  FUZZ_CHECK(!text.empty() && text.back() == '\0');
  const runtime::HandOver again = runtime::decode_hand_over_text(text);
  FUZZ_CHECK(again.cwd == hand_over.cwd);
  FUZZ_CHECK(again.args == hand_over.args);
  return 0;
}

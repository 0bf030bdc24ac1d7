// JSON from outside the process (page messages, peer frames, files): the
// depth-limited reader must accept exactly the documents the JSON library
// accepts that are no deeper than the limit, and read them the same way.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "runtime/json_reader.hpp"

namespace {

std::size_t depth_of(const runtime::Json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t max_depth = input.ConsumeIntegralInRange<std::size_t>(1, 40);
  const std::string text = input.ConsumeRemainingBytesAsString();

  const auto read = runtime::read_json(text, max_depth);
  (void)runtime::has_duplicate_keys(text);
  // The library takes a NUL byte for the end of the text, so it and the depth
  // check (which reads on) see different texts; compare only where they agree.
  if (text.find('\0') != std::string::npos) return 0;
  const runtime::Json reference = runtime::Json::parse(text, nullptr, false);
  if (read) {
    FUZZ_CHECK(!reference.is_discarded());
    FUZZ_CHECK(depth_of(*read) <= max_depth);
    FUZZ_CHECK(*read == reference);
    const auto ordered = runtime::read_ordered_json(text, max_depth);
    FUZZ_CHECK(ordered.ok());
  } else if (!reference.is_discarded()) {
    FUZZ_CHECK(depth_of(reference) > max_depth);
  }
  return 0;
}

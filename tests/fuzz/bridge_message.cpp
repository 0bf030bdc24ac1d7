// A message a page posts to the shell: parsed, answered and echoed back into
// a page script, as the bridge does with every message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/bridge_codec.hpp"
#include "runtime/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = runtime::decode_command_message(text);
  if (!message) {
    (void)runtime::encode_reply(runtime::Reply{false, nullptr, message.error().message});
    return 0;
  }
  if (const auto* args = std::get_if<runtime::Json>(&message->payload)) {
    if (args->is_object()) {
      for (const auto& [key, value] : args->items()) (void)runtime::decode_channel_marker(value);
    }
    // What a command answers or an event carries goes back to a page as text.
    (void)runtime::encode_reply(runtime::Reply{true, *args, {}});
    (void)runtime::delivery_batch_text({{1, *args}}, {{1, 0, *args}});
  } else {
    const auto& bytes = std::get<runtime::Bytes>(message->payload);
    // Decoded bytes survive a round trip through Base64.
    const auto again = runtime::base64_decode(runtime::base64_encode(bytes));
    FUZZ_CHECK(again && *again == bytes);
  }
  return 0;
}

// Bytes a WebSocket server sends after the handshake. The messages read, and
// the protocol error that ends the reading, must not depend on how the bytes
// were cut into reads; no message may pass the reader's limits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "http_header_syntax.hpp"
#include "runtime/utf8.hpp"
#include "websocket_frame.hpp"

namespace {

using runtime::websocket::FrameReader;
using runtime::websocket::Message;
using runtime::websocket::MessageKind;

struct Outcome {
  std::vector<Message> messages;
  std::string error;  // empty while the reader is fine
};

// Takes every message `reader` has ready; false once it reported an error.
bool drain(FrameReader& reader, Outcome& outcome, const runtime::websocket::ReadLimits& limits) {
  while (true) {
    auto next = reader.next();
    if (!next) {
      outcome.error = next.error().message;
      FUZZ_CHECK(!outcome.error.empty());
      return false;
    }
    if (!next->has_value()) return true;
    Message& message = **next;
    if (message.kind == MessageKind::Text || message.kind == MessageKind::Binary) {
      if (limits.max_message_size) FUZZ_CHECK(message.payload.size() <= *limits.max_message_size);
      if (message.kind == MessageKind::Text) FUZZ_CHECK(runtime::is_valid_utf8(message.payload));
    } else {
      FUZZ_CHECK(message.payload.size() <= 125);
    }
    outcome.messages.push_back(std::move(message));
  }
}

bool same(const Message& a, const Message& b) {
  if (a.kind != b.kind || a.payload != b.payload || a.close.has_value() != b.close.has_value()) return false;
  return !a.close || (a.close->code == b.close->code && a.close->reason == b.close->reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  runtime::websocket::ReadLimits limits;
  if (input.ConsumeBool()) limits.max_message_size = input.ConsumeIntegralInRange<std::uint64_t>(0, 300);
  if (input.ConsumeBool()) limits.max_frame_size = input.ConsumeIntegralInRange<std::uint64_t>(0, 300);
  const std::uint8_t cut_seed = input.ConsumeIntegral<std::uint8_t>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  // All at once.
  Outcome whole;
  FrameReader at_once(limits);
  at_once.append(bytes);
  drain(at_once, whole, limits);

  // In reads of 1 to 16 bytes.
  Outcome pieces;
  FrameReader in_pieces(limits);
  std::size_t offset = 0;
  std::uint32_t state = cut_seed;
  while (offset < bytes.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = std::min<std::size_t>(1 + (state >> 16) % 16, bytes.size() - offset);
    in_pieces.append(std::string_view(bytes).substr(offset, length));
    offset += length;
    if (!drain(in_pieces, pieces, limits)) break;
  }

  FUZZ_CHECK(whole.error == pieces.error);
  FUZZ_CHECK(whole.messages.size() == pieces.messages.size());
  for (std::size_t i = 0; i < whole.messages.size(); ++i) FUZZ_CHECK(same(whole.messages[i], pieces.messages[i]));
  return 0;
}

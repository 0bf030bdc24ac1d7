// The WebSocket framing of RFC 6455, client side: masked frames out, a
// stream of bytes in, whole messages out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "websocket_message.hpp"

namespace runtime::websocket {

using MaskKey = std::array<unsigned char, 4>;

// Fails for what no frame can carry: a control payload above 125 bytes (a
// close reason above 123).
Result<void> check_sendable(const Message& message);

// One final frame carrying `message`, masked with `mask` as a client must.
std::string encode_client_frame(const Message& message, const MaskKey& mask);

struct ReadLimits {
  std::optional<std::uint64_t> max_message_size;  // absent: no limit
  std::optional<std::uint64_t> max_frame_size;    // absent: no limit
};

// Turns the bytes a server sends into messages. Control frames come out as
// they arrive, also between the frames of a fragmented message.
class FrameReader {
 public:
  explicit FrameReader(ReadLimits limits) : limits_(limits) {}

  void append(std::string_view bytes) { buffer_.append(bytes); }

  // The next whole message; none when more bytes are needed; an error text
  // for a protocol breach, after which the reader must not be used.
  Result<std::optional<Message>> next();

  // Whether bytes of an unfinished frame or message are held.
  bool holds_partial_data() const { return buffer_.size() > consumed_ || !fragments_.empty() || in_message_; }

 private:
  ReadLimits limits_;
  std::string buffer_;
  size_t consumed_ = 0;
  bool in_message_ = false;      // a fragmented data message is open
  MessageKind message_kind_ = MessageKind::Text;
  std::string fragments_;        // payload of the open message so far
};

}  // namespace runtime::websocket

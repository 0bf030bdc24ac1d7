/*
 * Turns outgoing messages into masked client frames and incoming server bytes back into messages.
 * check_sendable enforces the control-frame size limit before encode_client_frame builds a single
 * final frame with a fresh mask. FrameReader buffers appended bytes, and each next() call yields
 * one whole message, an empty optional when more bytes are needed, or a protocol error. Data
 * fragments are joined until the final one, while control frames are returned as soon as they
 * arrive, even between fragments.
 */
#include "websocket_frame.hpp"

#include "http_header_syntax.hpp"
#include "runtime/utf8.hpp"

namespace runtime::websocket {

namespace {

constexpr unsigned char kOpContinuation = 0x0;
constexpr unsigned char kOpText = 0x1;
constexpr unsigned char kOpBinary = 0x2;
constexpr unsigned char kOpClose = 0x8;
constexpr unsigned char kOpPing = 0x9;
constexpr unsigned char kOpPong = 0xa;

Error protocol_error(const std::string& description) {
  return make_error("WebSocket protocol error: " + description);
}

unsigned char opcode_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Text: return kOpText;
    case MessageKind::Binary: return kOpBinary;
    case MessageKind::Ping: return kOpPing;
    case MessageKind::Pong: return kOpPong;
    case MessageKind::Close: return kOpClose;
  }
  // Reached only for a value outside the enumerators.
  return kOpBinary;
}

// A Close payload is the code in network byte order, then the reason: code 1000 gives bytes 0x03
// 0xE8. A Close without a code has an empty payload.
std::string frame_payload(const Message& message) {
  if (message.kind != MessageKind::Close) return message.payload;
  if (!message.close) return {};
  std::string payload;
  payload.push_back(static_cast<char>(message.close->code >> 8));
  payload.push_back(static_cast<char>(message.close->code & 0xff));
  payload += message.close->reason;
  return payload;
}

}  // namespace

Result<void> check_sendable(const Message& message) {
  if (message.kind == MessageKind::Ping || message.kind == MessageKind::Pong) {
    if (message.payload.size() > 125) return protocol_error("Control frame too big (payload must be 125 bytes or less)");
  }
  // 123 leaves room for the two code bytes within the 125-byte control limit.
  if (message.kind == MessageKind::Close && message.close && message.close->reason.size() > 123) {
    return protocol_error("Control frame too big (payload must be 125 bytes or less)");
  }
  return success();
}

std::string encode_client_frame(const Message& message, const MaskKey& mask) {
  const std::string payload = frame_payload(message);
  std::string frame;
  // 14 is the largest header: two bytes, eight of extended length and four of mask.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | opcode_of(message.kind)));
  const std::uint64_t length = payload.size();
  // The length field carries the mask bit. A length under 126 fits in seven bits, up to 65535
  // follows as two bytes after 126, and larger follows as eight bytes after 127. A 300-byte
  // payload gives 0xFE, 0x01, 0x2C, an eight-byte header with the mask.
  if (length < 126) {
    frame.push_back(static_cast<char>(0x80 | length));
  } else if (length <= 0xffff) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xff));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xff));
  }
  for (unsigned char byte : mask) frame.push_back(static_cast<char>(byte));
  // Each payload byte is XORed with the mask byte at its position modulo four.
  for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return frame;
}

Result<std::optional<Message>> FrameReader::next() {
  while (true) {
    // Drop what earlier calls consumed once it is a good part of the buffer.
    if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
      buffer_.erase(0, consumed_);
      consumed_ = 0;
    }
    const std::string_view data = std::string_view(buffer_).substr(consumed_);
    // An empty optional means no whole message yet; nothing is consumed, so the header is parsed
    // again after the next append.
    if (data.size() < 2) return std::optional<Message>();
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    const bool fin = (b0 & 0x80) != 0;
    const unsigned char opcode = b0 & 0x0f;
    if ((b0 & 0x70) != 0) return protocol_error("Reserved bits are non-zero");
    if ((b1 & 0x80) != 0) return protocol_error("Received a masked frame from the server");
    const bool control = (opcode & 0x8) != 0;
    if (opcode != kOpContinuation && opcode != kOpText && opcode != kOpBinary && opcode != kOpClose &&
        opcode != kOpPing && opcode != kOpPong) {
      return protocol_error("Unknown opcode: " + std::to_string(opcode));
    }

    size_t header_size = 2;
    std::uint64_t length = b1 & 0x7f;
    if (length == 126) {
      header_size = 4;
      if (data.size() < header_size) return std::optional<Message>();
      length = (static_cast<std::uint64_t>(static_cast<unsigned char>(data[2])) << 8) |
               static_cast<unsigned char>(data[3]);
    } else if (length == 127) {
      header_size = 10;
      if (data.size() < header_size) return std::optional<Message>();
      length = 0;
      for (size_t i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(data[i]);
      if (length >> 63) return protocol_error("Invalid frame length");
    }
    // These limits are checked once the header is complete, before the payload has arrived, so an
    // oversized frame is refused without buffering it.
    if (control && !fin) return protocol_error("Fragmented control frame");
    if (control && length > 125) return protocol_error("Control frame too big (payload must be 125 bytes or less)");
    if (limits_.max_frame_size && length > *limits_.max_frame_size) {
      return protocol_error("Frame too long: " + std::to_string(length) + " > " +
                            std::to_string(*limits_.max_frame_size));
    }
    if (!control && limits_.max_message_size) {
      // Counts what earlier fragments already joined: 900 bytes joined, a 200-byte continuation
      // and a limit of 1000 give 1100 and an error.
      const std::uint64_t total = (opcode == kOpContinuation ? fragments_.size() : 0) + length;
      if (total > *limits_.max_message_size) {
        return protocol_error("Message too long: " + std::to_string(total) + " > " +
                              std::to_string(*limits_.max_message_size));
      }
    }
    if (opcode == kOpContinuation && !in_message_) return protocol_error("Continue frame but nothing to continue");
    if ((opcode == kOpText || opcode == kOpBinary) && in_message_) {
      return protocol_error("Received a new message before the previous one was finished");
    }
    if (data.size() - header_size < length) return std::optional<Message>();

    const std::string_view payload = data.substr(header_size, length);
    // Advanced only once the whole frame is buffered.
    consumed_ += header_size + length;

    // Control frames leave fragments_ and in_message_ untouched, so they can arrive between the
    // fragments of a data message.
    if (control) {
      Message message;
      if (opcode == kOpClose) {
        message.kind = MessageKind::Close;
        // An empty Close payload is allowed and leaves message.close absent.
        if (payload.size() == 1) return protocol_error("Invalid close frame: a payload of one byte");
        if (payload.size() >= 2) {
          CloseFrame close;
          close.code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                   static_cast<unsigned char>(payload[1]));
          close.reason = std::string(payload.substr(2));
          if (!is_valid_utf8(close.reason)) return make_error("UTF-8 encoding error");
          message.close = std::move(close);
        }
      } else {
        message.kind = opcode == kOpPing ? MessageKind::Ping : MessageKind::Pong;
        message.payload = std::string(payload);
      }
      return std::optional<Message>(std::move(message));
    }

    if (opcode != kOpContinuation) {
      in_message_ = true;
      message_kind_ = opcode == kOpText ? MessageKind::Text : MessageKind::Binary;
      fragments_.clear();
    }
    fragments_.append(payload);
    // A non-final fragment is only kept; the loop goes on with the next frame in the buffer.
    if (!fin) continue;

    Message message;
    message.kind = message_kind_;
    message.payload = std::move(fragments_);
    fragments_.clear();
    in_message_ = false;
    // UTF-8 is checked on the joined text, so a character split across fragments passes.
    if (message.kind == MessageKind::Text && !is_valid_utf8(message.payload)) return make_error("UTF-8 encoding error");
    return std::optional<Message>(std::move(message));
  }
}

}  // namespace runtime::websocket

// One WebSocket message as the facility and the page exchange it, and its
// JSON form ({type, data}).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime::websocket {

enum class MessageKind { Text, Binary, Ping, Pong, Close };

struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};

struct Message {
  MessageKind kind = MessageKind::Text;
  std::string payload;              // the text, or the bytes of Binary, Ping and Pong
  std::optional<CloseFrame> close;  // Close only; absent for a close frame without a code
};

// Reads a message the page sends: {"type": "Text", "data": "…"}, Binary/Ping/
// Pong with an array of byte values, Close with {code, reason} or null.
Result<Message> message_from_json(const Json& json);

// The form a received message reaches the page in.
Json message_to_json(const Message& message);

}  // namespace runtime::websocket

/*
 * Converts between Message and the {type, data} JSON the page uses. message_from_json picks a
 * branch by the type string and checks `data` for that kind, reporting every failure as an invalid
 * argument. message_to_json does the reverse. Text data is a string, Binary, Ping and Pong are
 * arrays of byte values, and Close is {code, reason} or null.
 */
#include "websocket_message.hpp"

#include "runtime/arguments.hpp"

namespace runtime::websocket {

namespace {

// Every failure is reported as an invalid argument `message` of the `send` command.
Error invalid(const std::string& detail) { return invalid_args("message", "send", detail); }

Result<std::string> bytes_from_json(const Json& data) {
  auto bytes = bytes_from_array(data);
  if (!bytes) return invalid("`data` must be an array of byte values");
  return std::move(*bytes);
}

// Null data means a close frame without a code. An object needs a code that fits 16 bits, and a
// reason that is a string, null or absent; null or absent leaves the reason empty.
Result<std::optional<CloseFrame>> close_from_json(const Json& data) {
  if (data.is_null()) return std::optional<CloseFrame>();
  if (!data.is_object()) return invalid("`data` of a Close message must be {code, reason} or null");
  // A missing `code` fails the same way as one that is out of range.
  const auto code = data.contains("code") ? json_unsigned(data["code"], 0xffff) : std::nullopt;
  if (!code) return invalid("`code` must be an unsigned 16-bit number");
  CloseFrame frame;
  frame.code = static_cast<std::uint16_t>(*code);
  if (data.contains("reason") && !data["reason"].is_null()) {
    if (!data["reason"].is_string()) return invalid("`reason` must be a text");
    frame.reason = data["reason"].get<std::string>();
  }
  return std::optional<CloseFrame>(std::move(frame));
}

const char* type_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Text: return "Text";
    case MessageKind::Binary: return "Binary";
    case MessageKind::Ping: return "Ping";
    case MessageKind::Pong: return "Pong";
    case MessageKind::Close: return "Close";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace

Result<Message> message_from_json(const Json& json) {
  if (!json.is_object() || !json.contains("type") || !json["type"].is_string()) {
    return invalid("expected an object with a `type`");
  }
  const std::string type = json["type"].get<std::string>();
  // Absent data becomes null: a Text message then fails, and a Close message carries no code.
  const Json data = json.contains("data") ? json["data"] : Json();
  Message message;
  if (type == "Text") {
    if (!data.is_string()) return invalid("`data` of a Text message must be a text");
    message.kind = MessageKind::Text;
    message.payload = data.get<std::string>();
    return message;
  }
  if (type == "Binary" || type == "Ping" || type == "Pong") {
    auto bytes = bytes_from_json(data);
    if (!bytes) return bytes.error();
    message.kind = type == "Binary" ? MessageKind::Binary : type == "Ping" ? MessageKind::Ping : MessageKind::Pong;
    message.payload = std::move(*bytes);
    return message;
  }
  if (type == "Close") {
    auto close = close_from_json(data);
    if (!close) return close.error();
    message.kind = MessageKind::Close;
    message.close = std::move(*close);
    return message;
  }
  return invalid("unknown message type `" + type + "`, expected one of Text, Binary, Ping, Pong, Close");
}

Json message_to_json(const Message& message) {
  Json json = Json::object();
  json["type"] = type_name(message.kind);
  switch (message.kind) {
    case MessageKind::Text:
      json["data"] = message.payload;
      break;
    case MessageKind::Binary:
    case MessageKind::Ping:
    case MessageKind::Pong:
      json["data"] = bytes_to_array(message.payload);
      break;
    case MessageKind::Close:
      // An absent close becomes null, the same form close_from_json reads as "no code".
      json["data"] = message.close ? Json{{"code", message.close->code}, {"reason", message.close->reason}} : Json();
      break;
  }
  return json;
}

}  // namespace runtime::websocket

// The text forms that cross between a page and the shell: command messages
// in, replies, events and channel messages out. Payloads always cross as
// JSON; nothing is spliced into script text unencoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/invocation.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime {

struct CommandMessage {
  std::string command;
  std::variant<Json, Bytes> payload;
};

// Parses one message a page posted: {"cmd": "...", "args": {...}} or
// {"cmd": "...", "bytes": "<base64>"}.
Result<CommandMessage> decode_command_message(std::string_view text);

// The reply text the page bootstrap reads: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string encode_reply(const Reply& reply);

// The channel marker a page's Channel serialises to ("__CHANNEL__:<id>").
std::optional<std::uint32_t> decode_channel_marker(const Json& argument);

// Scripts evaluated in a page to hand over an event or a channel message.
std::string event_delivery_script(std::uint32_t handler_id, const Json& event);
std::string channel_delivery_script(std::uint32_t channel_id, std::uint64_t seq, const Json& message);

// Base64 (standard alphabet, padded).
std::string base64_encode(const Bytes& bytes);
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace runtime

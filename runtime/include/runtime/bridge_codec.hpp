// The text forms that cross between a page and the shell: command messages
// in, replies, events and channel messages out. Payloads always cross as
// JSON; nothing is spliced into script text unencoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/branding.hpp"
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

// The script that installs the page bootstrap (`bootstrap`, a function
// expression) in a page: called with what the page learns (`page_config`)
// and the names its bridge goes by, from `branding`.
std::string page_bootstrap_script(std::string_view bootstrap, const Json& page_config, const Branding& branding);

// Events and channel messages reach a page as the answer to its standing
// request to the delivery handler, in batches: the text
// [[[handler id, event], …], [[channel id, seq, message], …]], events in
// delivery order and channel messages in hand-over order.
struct EventDeliveryMessage {
  std::uint32_t handler_id;
  Json event;
};
struct ChannelMessage {
  std::uint32_t channel_id;
  std::uint64_t seq;
  Json message;
};
std::string delivery_batch_text(const std::vector<EventDeliveryMessage>& events,
                                const std::vector<ChannelMessage>& messages);

// Base64 (standard alphabet, padded).
std::string base64_encode(const Bytes& bytes);
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace runtime

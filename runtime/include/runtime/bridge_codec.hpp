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

// The script evaluated in a page to hand over an event to the bootstrap's
// global `page_global`.
std::string event_delivery_script(std::string_view page_global, std::uint32_t handler_id, const Json& event);

// Channel messages reach a page in batches: one call of a page function whose
// body never changes (so the page compiles it once), with the batch as its one
// argument, `batch`: the text [[channel id, seq, message], …] in hand-over order.
struct ChannelMessage {
  std::uint32_t channel_id;
  std::uint64_t seq;
  Json message;
};
inline constexpr std::string_view kChannelBatchArgument = "batch";
std::string channel_batch_function_body(std::string_view page_global);
std::string channel_batch_text(const std::vector<ChannelMessage>& messages);

// Events may reach a page in batches the same way: the argument `batch` is the
// text [[handler id, event], …] in delivery order.
struct EventDeliveryMessage {
  std::uint32_t handler_id;
  Json event;
};
inline constexpr std::string_view kEventBatchArgument = "batch";
std::string event_batch_function_body(std::string_view page_global);
std::string event_batch_text(const std::vector<EventDeliveryMessage>& events);

// Base64 (standard alphabet, padded).
std::string base64_encode(const Bytes& bytes);
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace runtime

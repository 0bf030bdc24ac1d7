/*
 * Converts the text that crosses between pages and the runtime. Incoming IPC messages are parsed
 * into a command name and either a JSON payload or a base64 bytes payload. Replies and delivery
 * batches are written as compact JSON, and channel markers inside arguments are recognized. It
 * also builds the call that boots a page, and holds its own base64 codec for bytes payloads.
 */
#include "runtime/bridge_codec.hpp"

#include <array>

#include "runtime/json_reader.hpp"

namespace runtime {

namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

Result<CommandMessage> decode_command_message(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed) return make_error("malformed IPC message: " + parsed.error().message);
  Json& message = *parsed;
  if (!message.is_object()) return make_error("malformed IPC message");
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return make_error("IPC message without a command name");
  CommandMessage out{cmd->get<std::string>(), Json::object()};
  // A "bytes" field takes precedence over "args". With neither field, the payload stays an empty
  // object.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_string()) return make_error("malformed IPC bytes payload");
    auto decoded = base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return make_error("malformed IPC bytes payload");
    out.payload = std::move(*decoded);
  } else if (const auto args = message.find("args"); args != message.end()) {
    out.payload = std::move(*args);
  }
  return out;
}

std::string encode_reply(const Reply& reply) {
  Json out = Json::object();
  out["ok"] = reply.ok;
  if (reply.ok) {
    out["value"] = reply.value;
  } else {
    out["error"] = reply.error;
  }
  // error_handler_t::replace substitutes invalid UTF-8 in strings instead of making dump throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::uint32_t> decode_channel_marker(const Json& argument) {
  if (!argument.is_string()) return std::nullopt;
  const std::string& text = argument.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(kChannelPrefix)) return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  // At most ten digits keeps the 64-bit accumulator from overflowing, and larger values are still
  // refused below. For example, "__CHANNEL__:42" gives 42, while "__CHANNEL__:4294967296" and
  // "__CHANNEL__:-1" give none.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

std::string page_bootstrap_script(std::string_view bootstrap, const Json& page_config, const Branding& branding) {
  const Json names = {{"handler", branding.message_handler()},
                      {"deliveries", branding.delivery_handler()},
                      {"global", branding.page_global()},
                      {"dragRegion", branding.drag_region_attribute()}};
  // The result is a call expression: the bootstrap text followed by "(config,names);". The
  // bootstrap text must therefore evaluate to a function taking those two arguments.
  return std::string(bootstrap) + "(" + page_config.dump() + "," + names.dump() + ");";
}

std::string delivery_batch_text(const std::vector<EventDeliveryMessage>& events,
                                const std::vector<ChannelMessage>& messages) {
  Json event_batch = Json::array();
  // The batch has the shape [[[handler_id, event], …], [[channel_id, seq, message], …]], with
  // events first.
  for (const EventDeliveryMessage& e : events) event_batch.push_back(Json::array({e.handler_id, e.event}));
  Json channel_batch = Json::array();
  for (const ChannelMessage& m : messages) channel_batch.push_back(Json::array({m.channel_id, m.seq, m.message}));
  const Json batch = Json::array({std::move(event_batch), std::move(channel_batch)});
  return batch.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string base64_encode(const Bytes& bytes) {
  std::string out;
  // Four characters for every started group of three bytes; for example, 4 bytes reserve 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Each full three-byte group packs into 24 bits and comes out as four 6-bit alphabet indices.
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // Pads a trailing one or two bytes: one byte gives two characters plus "==", and two bytes give
  // three characters plus "=".
  if (i < bytes.size()) {
    unsigned v = bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  // The reverse table is rebuilt on every call, with -1 marking characters outside the alphabet.
  std::array<int, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  // Only input whose length is a multiple of four is accepted. A 6-character text fails, while an
  // 8-character text ending in "==" yields 4 bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // '=' counts as padding only in the last group, and only in its third or fourth place. Any
      // alphabet character after a '=' is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++padding;
      } else {
        if (padding > 0) return std::nullopt;
        v[k] = table[static_cast<unsigned char>(c)];
        if (v[k] < 0) return std::nullopt;
      }
    }
    const unsigned triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    // One '=' drops the last byte of the group and two drop the last two, matching what the
    // encoder emits.
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

}  // namespace runtime

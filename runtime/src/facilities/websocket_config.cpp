/*
 * Parses the optional `config` of "connect" into a `ConnectConfig`. Null gives the defaults, and
 * any other non-object is refused. Each known key is read only when present and not null, and its
 * first bad value fails the whole parse with an `invalid_args` error for "config" of "connect".
 * Keys not named here are ignored.
 */
#include "websocket_config.hpp"

#include "runtime/arguments.hpp"

namespace runtime::websocket {

namespace {

Error invalid(const std::string& detail) { return invalid_args("config", "connect", detail); }

// A key set to null counts as absent.
bool present(const Json& config, const char* name) { return config.contains(name) && !config[name].is_null(); }

// Three outcomes: absent gives an empty optional, a valid number gives its value, anything else
// gives an error.
Result<std::optional<std::uint64_t>> optional_size(const Json& config, const char* name) {
  if (!present(config, name)) return std::optional<std::uint64_t>();
  const auto number = json_unsigned(config[name]);
  if (!number) return invalid(std::string("`") + name + "` must be an unsigned integer");
  return number;
}

// Each entry must be exactly two texts; order and duplicate names are kept as given.
Result<std::vector<HeaderField>> headers_from_json(const Json& headers) {
  const auto bad = [] { return invalid("`headers` must be a list of [name, value] text pairs"); };
  if (!headers.is_array()) return bad();
  std::vector<HeaderField> fields;
  for (const Json& pair : headers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad();
    fields.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return fields;
}

}  // namespace

Result<ConnectConfig> parse_connect_config(const Json& config) {
  ConnectConfig result;
  if (config.is_null()) return result;
  if (!config.is_object()) return invalid("expected an object");

  auto write_buffer = optional_size(config, "writeBufferSize");
  if (!write_buffer) return write_buffer.error();
  // `writeBufferSize` keeps its default when absent, while the three sizes below take the optional
  // as it is, so when absent they stay empty.
  if (*write_buffer) result.write_buffer_size = **write_buffer;

  auto max_write_buffer = optional_size(config, "maxWriteBufferSize");
  if (!max_write_buffer) return max_write_buffer.error();
  result.max_write_buffer_size = *max_write_buffer;

  auto max_message = optional_size(config, "maxMessageSize");
  if (!max_message) return max_message.error();
  result.read_limits.max_message_size = *max_message;

  auto max_frame = optional_size(config, "maxFrameSize");
  if (!max_frame) return max_frame.error();
  result.read_limits.max_frame_size = *max_frame;

  // Only a JSON boolean is taken; 0 or 1 is refused.
  if (present(config, "acceptUnmaskedFrames")) {
    if (!config["acceptUnmaskedFrames"].is_boolean()) return invalid("`acceptUnmaskedFrames` must be a boolean");
    result.accept_unmasked_frames = config["acceptUnmaskedFrames"].get<bool>();
  }

  if (present(config, "headers")) {
    auto headers = headers_from_json(config["headers"]);
    if (!headers) return headers.error();
    result.headers = std::move(*headers);
  }
  return result;
}

}  // namespace runtime::websocket

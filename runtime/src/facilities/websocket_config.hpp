// The options of a connect (`socket_connect_config`), with their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/json.hpp"
#include "runtime/result.hpp"
#include "websocket_frame.hpp"
#include "websocket_handshake.hpp"

namespace runtime::websocket {

struct ConnectConfig {
  // Frames are written and flushed one by one, so this only records the
  // page's wish; there is no buffer for it to size.
  std::uint64_t write_buffer_size = 131072;
  // Bytes of frames waiting to be written on one connection; absent: no limit.
  std::optional<std::uint64_t> max_write_buffer_size;
  ReadLimits read_limits;  // both absent: no limit on what is received
  // Only a server receives masked frames; a client connection has no use
  // for it, so it is read and kept but changes nothing.
  bool accept_unmasked_frames = false;
  std::vector<HeaderField> headers;
};

// Reads the options object; null (or an absent object) gives the defaults.
// Members it does not name are ignored.
Result<ConnectConfig> parse_connect_config(const Json& config);

}  // namespace runtime::websocket

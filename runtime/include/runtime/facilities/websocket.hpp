// The WebSocket client facility ("websocket"): `connect` {url, onMessage,
// config} opens a ws/wss connection and replies with its id; received
// messages reach the page over the `onMessage` channel; `send` {id, message}
// writes one frame.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "runtime/facility.hpp"

namespace runtime {

// `extra_ca_file`: a PEM file whose certificates wss connections trust besides
// the system's (empty: the system's only). It is loaded by `init`, which
// fails when the file cannot be read. A connect whose opening handshake has
// not completed within `handshake_timeout` fails.
std::unique_ptr<Facility> make_websocket_facility(std::filesystem::path extra_ca_file = {},
                                                 std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10));

}  // namespace runtime

// One client WebSocket connection and the connector that opens it. All
// network code (Asio, TLS, the HTTP reply parser) lives behind this header in
// a single source file.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/responder.hpp"
#include "runtime/result.hpp"
#include "websocket_config.hpp"
#include "websocket_handshake.hpp"
#include "websocket_message.hpp"

namespace runtime::websocket {

// An open connection. Each connection serialises its own work (a strand), so
// a slow peer holds up only its own sends.
class Connection {
 public:
  virtual ~Connection() = default;

  // Starts the read task. Every received message goes to `channel`, a read
  // failure as a bare text; `on_end` runs once, just before the last message
  // is handed on: the peer's Close, or the failure.
  virtual void start(std::uint32_t id, Channel channel, std::function<void()> on_end) = 0;

  // Queues one frame; `responder` gets null once it is written and flushed,
  // or the failure text.
  virtual void send(Message message, Responder responder) = 0;

  // Ends the connection at once; nothing further reaches the page.
  virtual void shut_down() = 0;
};

struct OpenRequest {
  Endpoint endpoint;
  std::string request_text;  // the exact handshake bytes
  std::string key;           // Sec-WebSocket-Key as sent
  std::vector<std::string> requested_protocols;
  ConnectConfig config;
  // From the start of the TCP connect to a checked handshake reply.
  std::chrono::milliseconds handshake_timeout{10000};
};

using OpenCallback = std::function<void(Result<std::shared_ptr<Connection>>)>;

// Opens connections on a worker pool: TCP, TLS for wss (system trust plus an
// optional PEM file, peer and host name verified), the handshake and its
// checks.
class Connector {
 public:
  // Fails when `extra_ca_file` is given and cannot be read. The trust store
  // is loaded by the first wss open; when it cannot be (the system's
  // certificates, or those in `extra_ca_file`), that open fails with the
  // reason and the next wss open tries again.
  static Result<std::unique_ptr<Connector>> create(boost::asio::io_context& io,
                                                   const std::filesystem::path& extra_ca_file);
  struct Impl;
  explicit Connector(std::unique_ptr<Impl> impl);
  ~Connector();

  // `done` runs once, on a worker, with the open connection or the failure text.
  void open(OpenRequest request, OpenCallback done);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime::websocket

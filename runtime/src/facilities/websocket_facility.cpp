/*
 * Serves the page's websocket commands. connect checks the url, the onMessage channel and the
 * config, builds the exact handshake request and hands it to the Connector. send looks a
 * connection up by id and queues one message on it. Opened connections live in a shared
 * ConnectionTable keyed by the id the page receives, and each removes its own entry when its read
 * task ends. init must succeed first, since it creates the connector that initialised reports on.
 */
#include "runtime/command_table.hpp"
#include "runtime/facilities/websocket.hpp"
#include "runtime/facility_context.hpp"
#include "websocket_config.hpp"
#include "websocket_connection.hpp"
#include "websocket_handshake.hpp"
#include "websocket_message.hpp"
#include "websocket_table.hpp"

namespace runtime {

namespace {

using namespace runtime::websocket;

class WebSocketFacility final : public CommandTableFacility<WebSocketFacility> {
 public:
  WebSocketFacility(std::filesystem::path extra_ca_file, std::chrono::milliseconds handshake_timeout)
      : extra_ca_file_(std::move(extra_ca_file)),
        handshake_timeout_(handshake_timeout),
        table_(std::make_shared<ConnectionTable>()) {}

  // The connections end with the facility, which lives as long as the process.
  ~WebSocketFacility() override {
    // Each connection still listed is shut down; take_all leaves the table empty, and shut_down
    // only posts work to the connection's strand.
    for (auto& connection : table_->take_all()) connection->shut_down();
  }

  std::string_view name() const override { return "websocket"; }

  Result<void> init(FacilityContext& context, const Json&) override {
    // Fails only when a named extra certificate file cannot be read; the connector then stays null
    // and the facility uninitialised.
    auto connector = Connector::create(context.socket_io(), extra_ca_file_);
    if (!connector) return connector.error();
    connector_ = std::move(*connector);
    return success();
  }

 protected:
  bool initialised() const override { return connector_ != nullptr; }

 private:
  void connect(const Arguments& args, const Invocation& invocation) {
    const Responder& responder = invocation.responder;
    const Json* url = args.find("url");
    if (url == nullptr || !url->is_string()) return responder.reject(args.invalid("url", "expected a text").message);
    auto channel = invocation.resolve_channel(args.value_or_null("onMessage"));
    if (!channel) return responder.reject(channel.error().message);
    auto config = parse_connect_config(args.value_or_null("config"));
    if (!config) return responder.reject(config.error().message);

    auto endpoint = parse_endpoint(url->get<std::string>());
    if (!endpoint) return responder.reject(endpoint.error().message);
    OpenRequest request;
    request.key = make_handshake_key();
    std::vector<HeaderField> fields = base_handshake_headers(*endpoint, request.key);
    // Page headers are merged before the scheme is checked, so a bad header is reported ahead of
    // an unsupported scheme.
    if (auto added = add_page_headers(fields, config->headers); !added) return responder.reject(added.error().message);
    if (auto scheme = check_scheme(*endpoint); !scheme) return responder.reject(scheme.error().message);
    request.request_text = handshake_request_text(*endpoint, fields);
    // Taken from the merged fields, so the reply is checked against the subprotocols the page
    // itself asked for.
    request.requested_protocols = requested_subprotocols(fields);
    request.endpoint = std::move(*endpoint);
    request.config = std::move(*config);
    request.handshake_timeout = handshake_timeout_;

    // The callback runs later on a worker; a weak reference lets it see that the facility has
    // ended, and then it shuts the new connection down instead of keeping the table alive.
    std::weak_ptr<ConnectionTable> table = table_;
    connector_->open(std::move(request), [table, channel = std::move(*channel), responder](
                                             Result<std::shared_ptr<Connection>> opened) {
      if (!opened) return responder.reject(opened.error().message);
      std::shared_ptr<Connection> connection = std::move(*opened);
      auto live_table = table.lock();
      if (!live_table) {
        connection->shut_down();
        return responder.reject("the websocket facility has ended");
      }
      // The entry exists before the first read and before the page learns the id.
      const std::uint32_t id = live_table->insert(connection);
      // The connection is captured raw, not shared: this callback is stored inside the connection,
      // and a shared pointer there would keep the connection alive through itself.
      connection->start(id, channel, [table, id, raw = connection.get()] {
        if (auto still_live = table.lock()) still_live->remove(id, raw);
      });
      responder.resolve(id);
    });
  }

  void send(const Arguments& args, const Invocation& invocation) {
    const Responder& responder = invocation.responder;
    auto id = args.u32("id", "expected an unsigned 32-bit number", Arguments::IfAbsent::WrongType);
    if (!id) return responder.reject(id.error().message);
    auto message = message_from_json(args.value_or_null("message"));
    if (!message) return responder.reject(message.error().message);
    auto connection = table_->find(*id);
    if (!connection) return responder.reject("connection not found for the given id: " + std::to_string(*id));
    // Size limits and the no-send-after-Close rule are checked later, on the connection's strand.
    connection->send(std::move(*message), responder);
  }

  friend class CommandTableFacility<WebSocketFacility>;
  static constexpr Command kCommands[] = {
      {"connect", &WebSocketFacility::connect},
      {"send", &WebSocketFacility::send},
  };

  std::filesystem::path extra_ca_file_;
  std::chrono::milliseconds handshake_timeout_;
  std::shared_ptr<ConnectionTable> table_;
  std::unique_ptr<Connector> connector_;
};

}  // namespace

std::unique_ptr<Facility> make_websocket_facility(std::filesystem::path extra_ca_file,
                                                 std::chrono::milliseconds handshake_timeout) {
  return std::make_unique<WebSocketFacility>(std::move(extra_ca_file), handshake_timeout);
}

}  // namespace runtime

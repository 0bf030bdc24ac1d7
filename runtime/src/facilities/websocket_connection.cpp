#include "websocket_connection.hpp"

#include <openssl/rand.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <type_traits>

#include "websocket_frame.hpp"

namespace runtime::websocket {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Strand = asio::strand<asio::io_context::executor_type>;
using PlainStream = tcp::socket;
using TlsStream = asio::ssl::stream<tcp::socket>;

constexpr std::string_view kResetWithoutClose =
    "WebSocket protocol error: Connection reset without closing handshake";
constexpr std::string_view kSendAfterClose = "WebSocket protocol error: Sending after closing is not allowed";

tcp::socket& tcp_layer(PlainStream& stream) { return stream; }
tcp::socket& tcp_layer(TlsStream& stream) { return stream.next_layer(); }

using TlsContext = std::shared_ptr<asio::ssl::context>;

template <class Stream>
Stream make_stream(const Strand& strand, const TlsContext& tls);
template <>
PlainStream make_stream<PlainStream>(const Strand& strand, const TlsContext&) {
  return PlainStream(strand);
}
template <>
TlsStream make_stream<TlsStream>(const Strand& strand, const TlsContext& tls) {
  return TlsStream(strand, *tls);
}

std::string io_error(const error_code& ec) {
  if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category()) {
    return "TLS error: " + ec.message();
  }
  return "IO error: " + ec.message();
}

// Payload bytes handed on and not yet taken by the page above which reading
// pauses: the peer then waits in its own socket buffers, however fast it sends.
constexpr std::size_t kMaxBytesOnTheirWay = 1 << 20;
// What a message costs on its way beyond its payload.
constexpr std::size_t kMessageWeight = 64;

std::string not_found_text(std::uint32_t id) { return "connection not found for the given id: " + std::to_string(id); }

MaskKey random_mask() {
  MaskKey mask{};
  if (RAND_bytes(mask.data(), static_cast<int>(mask.size())) != 1) throw std::runtime_error("the system's random source failed");
  return mask;
}

struct PendingWrite {
  std::string frame;
  std::optional<Responder> responder;  // none for the connection's own Pong and Close replies
  bool own_pong = false;
};

template <class Stream>
class AsioConnection final : public Connection, public std::enable_shared_from_this<AsioConnection<Stream>> {
 public:
  // `tls` is null for a plain connection.
  AsioConnection(asio::io_context& io, TlsContext tls, OpenRequest request)
      : strand_(asio::make_strand(io)),
        tls_(std::move(tls)),
        stream_(make_stream<Stream>(strand_, tls_)),
        resolver_(strand_),
        handshake_timer_(strand_),
        request_(std::move(request)),
        reader_(request_.config.read_limits) {}

  void open(OpenCallback done) {
    open_done_ = std::move(done);
    asio::post(strand_, [self = this->shared_from_this()] {
      // A peer that takes the connection and never answers must not hold the
      // page on its sign-in screen for good.
      self->handshake_timer_.expires_after(self->request_.handshake_timeout);
      self->handshake_timer_.async_wait([self](const error_code& ec) {
        if (!ec) self->fail_open("IO error: the opening handshake timed out");
      });
      self->resolve();
    });
  }

  void start(std::uint32_t id, Channel channel, std::function<void()> on_end) override {
    asio::post(strand_, [self = this->shared_from_this(), id, channel = std::move(channel),
                         on_end = std::move(on_end)]() mutable {
      self->id_ = id;
      self->channel_.emplace(std::move(channel));
      self->on_end_ = std::move(on_end);
      if (self->reading_done_) return;  // shut down before it started
      // Bytes that came right behind the handshake reply are messages already.
      if (self->hand_on_buffered_messages()) self->read_more();
    });
  }

  void send(Message message, Responder responder) override {
    asio::post(strand_, [self = this->shared_from_this(), message = std::move(message),
                         responder = std::move(responder)]() mutable {
      self->queue_send(std::move(message), std::move(responder));
    });
  }

  void shut_down() override {
    asio::post(strand_, [self = this->shared_from_this()] {
      self->reading_done_ = true;
      self->end_text_ = not_found_text(self->id_);
      self->close_socket();
    });
  }

 private:
  // ---- opening -----------------------------------------------------------

  void resolve() {
    resolver_.async_resolve(
        request_.endpoint.host, request_.endpoint.port,
        [self = this->shared_from_this()](const error_code& ec, const tcp::resolver::results_type& results) {
          if (ec) return self->fail_open("IO error: " + ec.message());
          asio::async_connect(tcp_layer(self->stream_), results,
                              [self](const error_code& ec, const tcp::endpoint&) {
                                if (ec) return self->fail_open("IO error: " + ec.message());
                                self->secure();
                              });
        });
  }

  void secure() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      const std::string& host = request_.endpoint.host;
      error_code not_an_address;
      asio::ip::make_address(host, not_an_address);
      if (not_an_address && !SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str())) {
        return fail_open("TLS error: the server name could not be set");
      }
      stream_.set_verify_mode(asio::ssl::verify_peer);
      stream_.set_verify_callback(asio::ssl::host_name_verification(host));
      stream_.async_handshake(asio::ssl::stream_base::client, [self = this->shared_from_this()](const error_code& ec) {
        if (ec) return self->fail_open(io_error(ec));
        self->write_request();
      });
    } else {
      write_request();
    }
  }

  void write_request() {
    asio::async_write(stream_, asio::buffer(request_.request_text),
                      [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                        if (ec) return self->fail_open(io_error(ec));
                        self->read_response();
                      });
  }

  void read_response() {
    parser_.emplace();
    bhttp::async_read_header(stream_, handshake_buffer_, *parser_,
                             [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                               self->on_response(ec);
                             });
  }

  void on_response(const error_code& ec) {
    if (!open_done_) return;  // the handshake already timed out
    handshake_timer_.cancel();
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof) {
      return fail_open("IO error: the server closed the connection during the handshake");
    }
    if (ec && ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category()) {
      return fail_open("HTTP error: " + ec.message());
    }
    if (ec) return fail_open(io_error(ec));

    HandshakeResponse response;
    response.status = static_cast<int>(parser_->get().result_int());
    for (const auto& field : parser_->get()) {
      response.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    parser_.reset();
    if (auto checked = check_handshake_response(response, request_.key, request_.requested_protocols); !checked) {
      return fail_open(checked.error().message);
    }
    const auto leftover = handshake_buffer_.data();
    reader_.append(std::string_view(static_cast<const char*>(leftover.data()), leftover.size()));
    handshake_buffer_.consume(handshake_buffer_.size());
    auto done = std::move(open_done_);
    done(std::shared_ptr<Connection>(this->shared_from_this()));
  }

  // Once per connection: the operations that a failure or the deadline
  // cancels end here too.
  void fail_open(std::string text) {
    if (!open_done_) return;
    handshake_timer_.cancel();
    reading_done_ = true;
    end_text_ = text;
    close_socket();
    auto done = std::move(open_done_);
    done(make_error(std::move(text)));
  }

  // ---- reading -----------------------------------------------------------

  void read_some() {
    stream_.async_read_some(asio::buffer(read_chunk_),
                            [self = this->shared_from_this()](const error_code& ec, std::size_t size) {
                              self->on_read(ec, size);
                            });
  }

  void on_read(const error_code& ec, std::size_t size) {
    if (reading_done_) return;
    reader_.append(std::string_view(read_chunk_.data(), size));
    if (!hand_on_buffered_messages()) return;
    if (ec) return fail_read(ec);
    read_more();
  }

  // Reads on once the page has taken most of what is on its way to it.
  void read_more() {
    if (channel_->in_flight() <= kMaxBytesOnTheirWay) return read_some();
    channel_->when_at_most(kMaxBytesOnTheirWay / 2, [self = this->shared_from_this()] {
      asio::post(self->strand_, [self] {
        if (!self->reading_done_) self->read_some();
      });
    });
  }

  // Hands on every whole message held; false once reading has ended.
  bool hand_on_buffered_messages() {
    while (true) {
      auto next = reader_.next();
      if (!next) {
        end_reading(next.error().message);
        return false;
      }
      if (!*next) return true;
      Message message = std::move(**next);
      if (message.kind == MessageKind::Close) {
        end_with_close(std::move(message));
        return false;
      }
      const bool is_ping = message.kind == MessageKind::Ping;
      std::string ping_payload = is_ping ? message.payload : std::string();
      channel_->send(message_to_json(message), message.payload.size() + kMessageWeight);
      // Once our Close is out, no other frame may follow it.
      if (is_ping && !close_sent_) queue_pong(std::move(ping_payload));
    }
  }

  void fail_read(const error_code& ec) {
    const bool truncated = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
    end_reading(truncated ? std::string(kResetWithoutClose) : io_error(ec));
  }

  void end_reading(std::string text) {
    reading_done_ = true;
    end_text_ = text;
    if (on_end_) on_end_();
    channel_->send(Json(std::move(text)));
    close_socket();
  }

  void end_with_close(Message close) {
    reading_done_ = true;
    if (on_end_) on_end_();
    channel_->send(message_to_json(close));
    if (!close_sent_) {
      // The closing handshake: answer with a Close echoing the peer's code.
      Message reply{MessageKind::Close, {}, {}};
      if (close.close) reply.close = CloseFrame{close.close->code, {}};
      queue_frame(std::move(reply), std::nullopt);
      close_sent_ = true;
    }
    end_text_ = std::string(kSendAfterClose);
    close_when_written_ = true;
    if (!writing_ && writes_.empty()) close_socket();
  }

  // ---- writing -----------------------------------------------------------

  void queue_send(Message message, Responder responder) {
    if (close_sent_) return responder.reject(std::string(kSendAfterClose));
    if (reading_done_ || shut_) return responder.reject(not_found_text(id_));
    if (auto sendable = check_sendable(message); !sendable) return responder.reject(sendable.error().message);
    const bool is_close = message.kind == MessageKind::Close;
    if (const auto limit = request_.config.max_write_buffer_size) {
      if (queued_bytes_ + encoded_size(message) > *limit) {
        return responder.reject("WebSocket protocol error: Write buffer is full");
      }
    }
    queue_frame(std::move(message), std::move(responder));
    if (is_close) close_sent_ = true;
  }

  static std::uint64_t encoded_size(const Message& message) {
    const std::uint64_t payload =
        message.kind == MessageKind::Close ? (message.close ? 2 + message.close->reason.size() : 0) : message.payload.size();
    return payload + (payload < 126 ? 6 : payload <= 0xffff ? 8 : 14);
  }

  void queue_frame(const Message& message, std::optional<Responder> responder) {
    PendingWrite write{encode_client_frame(message, random_mask()), std::move(responder)};
    queued_bytes_ += write.frame.size();
    writes_.push_back(std::move(write));
    write_next();
  }

  // Only the latest ping needs its answer: a pong still waiting to be
  // written takes the newer payload instead of a second pong being queued,
  // so a peer that pings and never reads cannot grow the queue.
  void queue_pong(std::string payload) {
    for (size_t i = writing_ ? 1 : 0; i < writes_.size(); ++i) {
      PendingWrite& waiting = writes_[i];
      if (!waiting.own_pong) continue;
      queued_bytes_ -= waiting.frame.size();
      waiting.frame = encode_client_frame(Message{MessageKind::Pong, std::move(payload), {}}, random_mask());
      queued_bytes_ += waiting.frame.size();
      return;
    }
    queue_frame(Message{MessageKind::Pong, std::move(payload), {}}, std::nullopt);
    writes_.back().own_pong = true;
  }

  void write_next() {
    if (writing_ || writes_.empty() || shut_) return;
    writing_ = true;
    asio::async_write(stream_, asio::buffer(writes_.front().frame),
                      [self = this->shared_from_this()](const error_code& ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(const error_code& ec) {
    writing_ = false;
    PendingWrite done = std::move(writes_.front());
    writes_.pop_front();
    queued_bytes_ -= done.frame.size();
    if (ec) {
      const std::string text = shut_ ? end_text_ : io_error(ec);
      if (done.responder) done.responder->reject(text);
      // A broken connection: the read task reports it to the page, unless
      // reading has already ended.
      if (reading_done_) close_socket();
      return;
    }
    if (done.responder) done.responder->resolve(nullptr);
    if (close_when_written_ && writes_.empty()) return close_socket();
    write_next();
  }

  void close_socket() {
    if (shut_) return;
    shut_ = true;
    error_code ignored;
    tcp_layer(stream_).close(ignored);
    resolver_.cancel();
    // Frames still queued were never written.
    while (!writes_.empty() && !(writing_ && writes_.size() == 1)) {
      PendingWrite pending = std::move(writes_.back());
      writes_.pop_back();
      queued_bytes_ -= pending.frame.size();
      if (pending.responder) pending.responder->reject(end_text_);
    }
  }

  Strand strand_;
  TlsContext tls_;
  Stream stream_;
  tcp::resolver resolver_;
  asio::steady_timer handshake_timer_;
  OpenRequest request_;
  OpenCallback open_done_;
  beast::flat_buffer handshake_buffer_;
  std::optional<bhttp::response_parser<bhttp::empty_body>> parser_;
  FrameReader reader_;
  std::array<char, 16384> read_chunk_{};

  std::uint32_t id_ = 0;
  std::optional<Channel> channel_;
  std::function<void()> on_end_;
  std::deque<PendingWrite> writes_;
  std::uint64_t queued_bytes_ = 0;
  bool writing_ = false;
  bool close_sent_ = false;          // a Close is queued or written: nothing may follow it
  bool close_when_written_ = false;  // the closing handshake is complete once the queue drains
  bool reading_done_ = false;        // the read task has handed on its last message
  bool shut_ = false;                // the socket is closed
  std::string end_text_;             // what sends get once the connection has ended
};

}  // namespace

// The trust store is read when the first secure connection opens: reading
// the system's certificates takes tens of milliseconds that a start-up
// connecting only to a loopback ws:// service should not wait for.
struct Connector::Impl {
  asio::io_context& io;
  std::filesystem::path extra_ca_file;
  std::mutex mutex;
  TlsContext tls;

  Impl(asio::io_context& io_context, std::filesystem::path extra_ca) : io(io_context), extra_ca_file(std::move(extra_ca)) {}

  Result<TlsContext> tls_context() {
    std::lock_guard lock(mutex);
    if (tls) return tls;
    auto made = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    error_code ec;
    made->set_default_verify_paths(ec);
    if (ec) return make_error("failed to load the system's trusted certificates: " + ec.message());
    if (!extra_ca_file.empty()) {
      // Added to the system's trust, not in place of it.
      made->load_verify_file(extra_ca_file.string(), ec);
      if (ec) return make_error("failed to load the trusted certificates in " + extra_ca_file.string() + ": " + ec.message());
    }
    tls = std::move(made);
    return tls;
  }
};

Result<std::unique_ptr<Connector>> Connector::create(asio::io_context& io, const std::filesystem::path& extra_ca_file) {
  // A named file that is not there is a set-up fault worth failing the start
  // for; its certificates are read with the system's, at the first wss open.
  if (!extra_ca_file.empty() && !std::ifstream(extra_ca_file)) {
    return make_error("failed to read the trusted certificates in " + extra_ca_file.string());
  }
  return std::make_unique<Connector>(std::make_unique<Impl>(io, extra_ca_file));
}

Connector::Connector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connector::~Connector() = default;

void Connector::open(OpenRequest request, OpenCallback done) {
  if (!request.endpoint.secure()) {
    std::make_shared<AsioConnection<PlainStream>>(impl_->io, nullptr, std::move(request))->open(std::move(done));
    return;
  }
  auto tls = impl_->tls_context();
  if (!tls) {
    asio::post(impl_->io, [done = std::move(done), error = tls.error()] { done(error); });
    return;
  }
  std::make_shared<AsioConnection<TlsStream>>(impl_->io, std::move(*tls), std::move(request))->open(std::move(done));
}

}  // namespace runtime::websocket

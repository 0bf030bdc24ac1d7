// The WebSocket facility against loopback servers written here: the exact
// handshake, handshake failures, received messages and read failures, the
// closing handshake from both sides, the connection table and wss.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "runtime/facilities/websocket.hpp"
#include "support/fake_facility_context.hpp"
#include "support/http_loopback_peer.hpp"
#include "support/http_test_certificates.hpp"
#include "support/ws_http_invocation.hpp"
#include "support/ws_test_peer.hpp"

namespace {

using runtime::Json;
using namespace test_support;

constexpr char kDisconnectReason[] = "Disconnected by client";

struct Opening {
  std::shared_ptr<ChannelRecorder> channel = std::make_shared<ChannelRecorder>();
  std::unique_ptr<PendingCall> call;
};

struct OpenConnection {
  std::uint32_t id = 0;
  std::unique_ptr<LoopbackPeer> peer;
  std::shared_ptr<ChannelRecorder> channel;
};

// Each test gets its own facility, initialized in SetUp; a test that swaps `facility` for a
// differently built one must call init on the new one itself.
class WebSocketFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(facility->init(context, nullptr).ok()); }

  // Only starts the connect: the call runs while the test plays the server, and the test collects
  // the reply later with `call->get()`. `config` is added only when given, so the default sends no
  // `config` key at all. Received messages land in this opening's own recorder.
  Opening start_connect(const std::string& url, Json config = nullptr) {
    Opening opening;
    Json args = {{"url", url}, {"onMessage", ChannelRecorder::marker()}};
    if (!config.is_null()) args["config"] = std::move(config);
    opening.call = std::make_unique<PendingCall>(*facility, "connect", std::move(args), CallOptions{"main", {}, opening.channel});
    return opening;
  }

  // Connects to the listener and completes the handshake from the server side.
  OpenConnection open(LoopbackListener& listener, SSL_CTX* tls = nullptr) {
    const std::string scheme = tls ? "wss" : "ws";
    Opening opening = start_connect(scheme + "://127.0.0.1:" + std::to_string(listener.port()) + "/");
    OpenConnection connection;
    connection.peer = listener.accept(tls);
    if (!connection.peer) throw std::runtime_error("the client did not connect");
    // The request is read up to the blank line that ends the headers, and the 101 reply is built
    // from the key it carries. The connect can succeed only after this write.
    const std::string request = connection.peer->read_until("\r\n\r\n");
    connection.peer->write(ws_switching_reply(request));
    const runtime::Reply reply = opening.call->get();
    if (!reply.ok) throw std::runtime_error("connect failed: " + reply.error);
    // The connect reply's value is the connection id that later sends must name.
    connection.id = reply.value.get<std::uint32_t>();
    connection.channel = opening.channel;
    return connection;
  }

  runtime::Reply send(std::uint32_t id, Json message) {
    return call(*facility, "send", {{"id", id}, {"message", std::move(message)}});
  }

  static Json text(const std::string& data) { return {{"type", "Text"}, {"data", data}}; }

  // The error text the facility gives for an id with no entry, for example "connection not found
  // for the given id: 4242".
  std::string not_found(std::uint32_t id) { return "connection not found for the given id: " + std::to_string(id); }

  // All tests share this directory under the system temp path.
  FakeFacilityContext context{std::filesystem::temp_directory_path() / "quillvane-websocket-test"};
  std::unique_ptr<runtime::Facility> facility = runtime::make_websocket_facility();
};

TEST_F(WebSocketFacilityTest, HandshakeRequestIsExactlyTheRequiredBytes) {
  LoopbackListener listener;
  const std::string authority = "127.0.0.1:" + std::to_string(listener.port());
  // The query string has to reach the request target unchanged. The single page header is given in
  // lower case and must come out as "Origin".
  Opening opening = start_connect("ws://" + authority + "/?v=1&client_id=1234567890",
                                  {{"headers", Json::array({Json::array({"origin", "https://api.quillvane.dev"})})}});
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  const std::string request = peer->read_until("\r\n\r\n");
  // The key is random, so the expected bytes take it from the request itself.
  const std::string key = ws_request_key(request);

  EXPECT_EQ(request,
            "GET /?v=1&client_id=1234567890 HTTP/1.1\r\n"
            "Host: " + authority + "\r\n"
            "Connection: Upgrade\r\n"
            "Upgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: " + key + "\r\n"
            "Origin: https://api.quillvane.dev\r\n"
            "\r\n");
  ASSERT_EQ(key.size(), 24u);
  std::array<unsigned char, 32> decoded{};
  // EVP_DecodeBlock does not strip padding, so any 24 characters decode to 18 bytes. The "=="
  // check that follows is what pins the key to 16 bytes.
  EXPECT_EQ(EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(key.data()), 24), 18);  // 16 bytes + padding
  EXPECT_EQ(key.substr(22), "==");

  peer->write(ws_switching_reply(request));
  const runtime::Reply reply = opening.call->get();
  ASSERT_TRUE(reply.ok) << reply.error;
  // The id comes back as an unsigned JSON number.
  EXPECT_TRUE(reply.value.is_number_unsigned());
}

TEST_F(WebSocketFacilityTest, PageHeadersAreLowerCasedExceptOriginAndSubprotocol) {
  LoopbackListener listener;
  Opening opening = start_connect("ws://127.0.0.1:" + std::to_string(listener.port()) + "/chat",
                                  {{"headers", Json::array({Json::array({"X-Trace-Id", "7"}),
                                                            Json::array({"Sec-WebSocket-Protocol", "rpc"}),
                                                            Json::array({"ORIGIN", "https://a.example"})})}});
  auto peer = listener.accept();
  ASSERT_TRUE(peer);
  const std::string request = peer->read_until("\r\n\r\n");
  // Page headers follow the key in the order given. "X-Trace-Id" is lowercased, while
  // "Sec-WebSocket-Protocol" keeps its case and "ORIGIN" becomes "Origin".
  EXPECT_NE(request.find("Sec-WebSocket-Key: " + ws_request_key(request) +
                         "\r\nx-trace-id: 7\r\nSec-WebSocket-Protocol: rpc\r\nOrigin: https://a.example\r\n\r\n"),
            std::string::npos)
      << request;
  // The server picks the requested subprotocol: accepted.
  peer->write(ws_switching_reply(request, "Sec-WebSocket-Protocol: rpc\r\n"));
  EXPECT_TRUE(opening.call->get().ok);
}

struct HandshakeFailureCase {
  std::string name;
  // A plain function pointer: the captureless lambdas in the cases below convert to it.
  std::string (*reply)(const std::string& request);
  std::string expected;
};

TEST_F(WebSocketFacilityTest, HandshakeRepliesThatFailTheOpen) {
  const std::vector<HandshakeFailureCase> cases = {
      {"forbidden", [](const std::string&) { return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 3\r\n\r\nno!"); },
       "HTTP error: 403 Forbidden"},
      {"no upgrade header",
       [](const std::string& request) {
         // A 101 reply with a correct accept token but no Upgrade header.
         return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                ws_accept_for(ws_request_key(request)) + "\r\n\r\n";
       },
       "WebSocket protocol error: No \"Upgrade: websocket\" header"},
      {"no connection upgrade",
       [](const std::string& request) {
         // Connection names only keep-alive, so the upgrade token is missing.
         return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n"
                "Sec-WebSocket-Accept: " + ws_accept_for(ws_request_key(request)) + "\r\n\r\n";
       },
       "WebSocket protocol error: No \"Connection: upgrade\" header"},
      {"wrong accept key",
       [](const std::string&) {
         // A fixed accept token not derived from this request's random key, so it cannot match.
         return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
       },
       "WebSocket protocol error: Key mismatch in \"Sec-WebSocket-Accept\" header"},
      {"unrequested subprotocol",
       [](const std::string& request) { return ws_switching_reply(request, "Sec-WebSocket-Protocol: chat\r\n"); },
       "WebSocket protocol error: SubProtocol error: Server sent a subprotocol but none was requested"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh listener and connect, so no failure carries into the next case.
    LoopbackListener listener;
    Opening opening = start_connect("ws://127.0.0.1:" + std::to_string(listener.port()) + "/");
    auto peer = listener.accept();
    ASSERT_TRUE(peer);
    peer->write(c.reply(peer->read_until("\r\n\r\n")));
    const runtime::Reply reply = opening.call->get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.expected);
    // A failed open delivers nothing to the page.
    EXPECT_TRUE(opening.channel->messages().empty());
  }
}

TEST_F(WebSocketFacilityTest, NothingListeningFailsWithTheSystemMessage) {
  Opening opening = start_connect("ws://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/?v=1");
  const runtime::Reply reply = opening.call->get();
  EXPECT_FALSE(reply.ok);
  // Nothing listens on the port, so the error carries the system's own refusal text.
  EXPECT_EQ(reply.error, "IO error: Connection refused");
  EXPECT_TRUE(opening.channel->messages().empty());
}

TEST_F(WebSocketFacilityTest, UrlAndHeaderErrorsFailBeforeAnyConnection) {
  // Port 1 has no listener here. Each expected error is a validation message rather than
  // "Connection refused", which shows the facility rejected the input before trying to connect.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"url", "http://127.0.0.1:1/"}}, "URL error: URL scheme not supported"},
      {{{"url", "foo:bar"}}, "URL error: No host name in the URL"},
      {{{"url", "ws://"}}, "URL error: URL contains empty host name"},
      {{{"url", "ws://127.0.0.1:1/"}, {"config", {{"headers", Json::array({Json::array({"bad name", "x"})})}}}}, "invalid HTTP header name"},
      {{{"url", "ws://127.0.0.1:1/"}, {"config", {{"headers", Json::array({Json::array({"x-a", "line\r\nbreak"})})}}}}, "failed to parse header value"},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args.dump());
    Json with_channel = args;
    with_channel["onMessage"] = ChannelRecorder::marker();
    auto channel = std::make_shared<ChannelRecorder>();
    // A plain call: it blocks until the reply, because no server side is needed.
    const runtime::Reply reply = call(*facility, "connect", with_channel, CallOptions{"main", {}, channel});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, expected);
  }
}

struct MessageCase {
  std::string name;
  std::string frame;                    // what the server sends
  Json expected;                        // what reaches the page
  std::optional<ClientFrame> answer;    // what the client answers by itself
  bool closes = false;
};

TEST_F(WebSocketFacilityTest, ReceivedMessagesReachThePageTyped) {
  // Control frames get automatic answers. A ping is answered by a masked pong with the same
  // payload. A Close is answered by echoing its code with an empty reason, or by an empty Close
  // when the peer sent none. In the fragmented case, the ping is delivered first because the text
  // message completes only with its last fragment. Only that first delivery is checked.
  const std::vector<MessageCase> cases = {
      {"text", ws_server_frame(0x1, "hello \xc3\xa9"), {{"type", "Text"}, {"data", "hello \xc3\xa9"}}, std::nullopt},
      {"binary", ws_server_frame(0x2, std::string("\x00\x01\xff", 3)), {{"type", "Binary"}, {"data", {0, 1, 255}}},
       std::nullopt},
      {"ping answered with a pong", ws_server_frame(0x9, "\x01\x02"), {{"type", "Ping"}, {"data", {1, 2}}},
       ClientFrame{true, 0xA, true, "\x01\x02"}},
      {"pong", ws_server_frame(0xA, "p"), {{"type", "Pong"}, {"data", {112}}}, std::nullopt},
      {"close with code", ws_server_frame(0x8, ws_close_payload(4000, "bye")),
       {{"type", "Close"}, {"data", {{"code", 4000}, {"reason", "bye"}}}}, ClientFrame{true, 0x8, true, ws_close_payload(4000, "")},
       true},
      {"close without code", ws_server_frame(0x8, ""), {{"type", "Close"}, {"data", nullptr}}, ClientFrame{true, 0x8, true, ""},
       true},
      {"fragmented text with a ping between",
       ws_server_frame(0x1, "hel", false) + ws_server_frame(0x9, "") + ws_server_frame(0x0, "lo"),
       {{"type", "Ping"}, {"data", Json::array()}}, ClientFrame{true, 0xA, true, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackListener listener;
    OpenConnection connection = open(listener);
    connection.peer->write(c.frame);
    ASSERT_TRUE(connection.channel->wait_for(1));
    EXPECT_EQ(connection.channel->messages().front(), c.expected);
    if (c.answer) {
      // The automatic answer is read from the server side of the socket.
      const ClientFrame answer = ws_read_client_frame(*connection.peer);
      EXPECT_EQ(answer.fin, c.answer->fin);
      EXPECT_EQ(answer.opcode, c.answer->opcode);
      EXPECT_TRUE(answer.masked);
      EXPECT_EQ(answer.payload, c.answer->payload);
    }
    if (c.closes) {
      // The peer's Close removed the connection before it reached the page.
      EXPECT_EQ(send(connection.id, text("late")).error, not_found(connection.id));
      // After the Close, the client ends the TCP connection without writing anything more.
      EXPECT_EQ(connection.peer->read_to_end(), "");
      EXPECT_EQ(connection.channel->messages().size(), 1u);
    }
  }
}

TEST_F(WebSocketFacilityTest, FragmentedMessagesAndOrderSurviveTheTrip) {
  LoopbackListener listener;
  OpenConnection connection = open(listener);
  // The binary message is split into two frames; its fragments must join into one message between
  // the two text messages.
  connection.peer->write(ws_server_frame(0x1, "one") + ws_server_frame(0x2, "ab", false) + ws_server_frame(0x0, "cd") +
                         ws_server_frame(0x1, "three"));
  ASSERT_TRUE(connection.channel->wait_for(3));
  const auto messages = connection.channel->messages();
  EXPECT_EQ(messages[0], (Json{{"type", "Text"}, {"data", "one"}}));
  // The bytes of "ab" and "cd" arrive as a number array.
  EXPECT_EQ(messages[1], (Json{{"type", "Binary"}, {"data", {97, 98, 99, 100}}}));
  EXPECT_EQ(messages[2], (Json{{"type", "Text"}, {"data", "three"}}));
  EXPECT_TRUE(connection.channel->numbered_in_order());
}

struct ReadFailureCase {
  std::string name;
  void (*act)(LoopbackPeer& peer);
  std::string expected_prefix;
  bool whole_text;  // the text is exactly the prefix
};

TEST_F(WebSocketFacilityTest, ReadFailuresReachThePageOnceAndEndTheConnection) {
  // The first two cases end with the same error: a clean TCP end and a cut-off frame look alike to
  // the page. The reset case's text depends on the system, so only its prefix is fixed.
  const std::vector<ReadFailureCase> cases = {
      {"TCP end without a close frame", [](LoopbackPeer& peer) { peer.shutdown_write(); },
       "WebSocket protocol error: Connection reset without closing handshake", true},
      {"TCP end in the middle of a frame",
       [](LoopbackPeer& peer) {
         // Only the first four bytes of the frame are written, so its payload never completes.
         peer.write(ws_server_frame(0x1, "cut short").substr(0, 4));
         peer.shutdown_write();
       },
       "WebSocket protocol error: Connection reset without closing handshake", true},
      {"TCP reset", [](LoopbackPeer& peer) { peer.reset(); }, "IO error: ", false},
      {"text that is not UTF-8", [](LoopbackPeer& peer) { peer.write(ws_server_frame(0x1, "\xff\xfe")); },
       "UTF-8 encoding error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackListener listener;
    OpenConnection connection = open(listener);
    c.act(*connection.peer);
    ASSERT_TRUE(connection.channel->wait_for(1));
    const Json failure = connection.channel->messages().front();
    ASSERT_TRUE(failure.is_string()) << failure.dump();
    if (c.whole_text) {
      EXPECT_EQ(failure.get<std::string>(), c.expected_prefix);
    } else {
      // `rfind(prefix, 0) == 0` is the starts-with test.
      EXPECT_EQ(failure.get<std::string>().rfind(c.expected_prefix, 0), 0u) << failure.dump();
    }
    // The failed connection left the table: no leak, and sends say so.
    EXPECT_EQ(send(connection.id, text("after")).error, not_found(connection.id));
    // In the reset case the peer dropped its own socket, so there is nothing to read to the end.
    if (c.name != "TCP reset") connection.peer->read_to_end();  // the client has closed its socket
    // The failure reaches the page exactly once, with nothing after it.
    EXPECT_EQ(connection.channel->messages().size(), 1u);
  }
}

TEST_F(WebSocketFacilityTest, SendWritesMaskedFramesOfEveryType) {
  LoopbackListener listener;
  OpenConnection connection = open(listener);
  ASSERT_TRUE(send(connection.id, text("hi")).ok);
  ASSERT_TRUE(send(connection.id, {{"type", "Binary"}, {"data", {1, 2, 3}}}).ok);
  ASSERT_TRUE(send(connection.id, {{"type", "Ping"}, {"data", {9}}}).ok);
  ASSERT_TRUE(send(connection.id, {{"type", "Pong"}, {"data", Json::array()}}).ok);
  // 70000 bytes is over 65535, so this frame needs the 64-bit length form.
  const std::string big(70000, 'x');
  ASSERT_TRUE(send(connection.id, text(big)).ok);
  // Frames must arrive in send order. The ping's number 9 becomes the single byte 0x09, and the
  // empty pong array becomes an empty payload.
  const std::vector<std::pair<int, std::string>> expected = {
      {0x1, "hi"}, {0x2, "\x01\x02\x03"}, {0x9, "\x09"}, {0xA, ""}, {0x1, big}};
  for (const auto& [opcode, payload] : expected) {
    const ClientFrame frame = ws_read_client_frame(*connection.peer);
    EXPECT_TRUE(frame.fin);
    EXPECT_TRUE(frame.masked);
    EXPECT_EQ(frame.opcode, opcode);
    EXPECT_EQ(frame.payload, payload);
  }
}

TEST_F(WebSocketFacilityTest, DisconnectClosesAndLaterSendsFail) {
  LoopbackListener listener;
  OpenConnection connection = open(listener);
  const Json disconnect = {{"type", "Close"}, {"data", {{"code", 1000}, {"reason", kDisconnectReason}}}};
  // A Close sent through send is how a page disconnects. The reply comes once the Close is
  // written, not when the peer answers.
  const runtime::Reply closed = send(connection.id, disconnect);
  ASSERT_TRUE(closed.ok) << closed.error;

  const ClientFrame close = ws_read_client_frame(*connection.peer);
  EXPECT_EQ(close.opcode, 0x8);
  EXPECT_TRUE(close.masked);
  EXPECT_EQ(close.payload, ws_close_payload(1000, kDisconnectReason));

  // Until the peer's Close comes back, the entry stays and sends are refused.
  EXPECT_EQ(send(connection.id, text("more")).error, "WebSocket protocol error: Sending after closing is not allowed");
  EXPECT_EQ(send(connection.id, disconnect).error, "WebSocket protocol error: Sending after closing is not allowed");

  // Messages the peer sends before its Close still arrive; then its Close.
  connection.peer->write(ws_server_frame(0x1, "last words") + ws_server_frame(0x8, ws_close_payload(1000, "")));
  ASSERT_TRUE(connection.channel->wait_for(2));
  EXPECT_EQ(connection.channel->messages()[0], (Json{{"type", "Text"}, {"data", "last words"}}));
  EXPECT_EQ(connection.channel->messages()[1], (Json{{"type", "Close"}, {"data", {{"code", 1000}, {"reason", ""}}}}));
  // Only the peer's Close removes the entry.
  EXPECT_EQ(send(connection.id, text("gone")).error, not_found(connection.id));
  // No second Close goes out: the client just ends the TCP connection.
  EXPECT_EQ(connection.peer->read_to_end(), "");
}

TEST_F(WebSocketFacilityTest, InvalidSendsAreRefused) {
  // An unknown id is refused even before any connection exists.
  EXPECT_EQ(send(4242, text("x")).error, not_found(4242));
  LoopbackListener listener;
  OpenConnection connection = open(listener);
  EXPECT_FALSE(send(connection.id, {{"data", "no type"}}).ok);
  // 256 does not fit in a byte, so the binary data is rejected.
  EXPECT_FALSE(send(connection.id, {{"type", "Binary"}, {"data", {256}}}).ok);
  // 126 bytes is one over the 125-byte limit for control frames.
  EXPECT_EQ(send(connection.id, {{"type", "Ping"}, {"data", Json(std::vector<int>(126, 1))}}).error,
            "WebSocket protocol error: Control frame too big (payload must be 125 bytes or less)");
  // The connection still works.
  ASSERT_TRUE(send(connection.id, text("ok")).ok);
  EXPECT_EQ(ws_read_client_frame(*connection.peer).payload, "ok");
}

TEST_F(WebSocketFacilityTest, AStalledPeerDoesNotHoldUpOtherConnections) {
  LoopbackListener stalled_listener;
  LoopbackListener lively_listener;
  OpenConnection stalled = open(stalled_listener);
  OpenConnection lively = open(lively_listener);
  // Separate listeners give two independent connections with distinct ids.
  EXPECT_NE(stalled.id, lively.id);

  // Far more than the socket buffers hold: this write cannot finish while
  // the peer reads nothing, and the next send on it waits its turn.
  PendingCall blocked(*facility, "send", {{"id", stalled.id}, {"message", text(std::string(32 << 20, 'z'))}});
  PendingCall queued(*facility, "send", {{"id", stalled.id}, {"message", text("behind")}});

  // A send on the other connection must finish while the stalled connection's writes wait, so
  // writing is held up per connection only.
  ASSERT_TRUE(send(lively.id, text("through")).ok);
  EXPECT_EQ(ws_read_client_frame(*lively.peer).payload, "through");
  EXPECT_FALSE(blocked.answered());
  EXPECT_FALSE(queued.answered());

  // Once the stalled peer reads, its own sends complete in order.
  std::string first_size;
  std::string second;
  // The stalled peer has to read on its own thread while the main thread waits on the sends. Any
  // exception is stored in `second`, so it fails the check below instead of escaping the thread,
  // which would call std::terminate.
  std::jthread reader([&] {
    try {
      first_size = std::to_string(ws_read_client_frame(*stalled.peer).payload.size());
      second = ws_read_client_frame(*stalled.peer).payload;
    } catch (const std::exception& failure) {
      second = failure.what();
    }
  });
  EXPECT_TRUE(blocked.get(std::chrono::seconds(60)).ok);
  EXPECT_TRUE(queued.get(std::chrono::seconds(60)).ok);
  // The join must come before the checks read the strings the thread wrote.
  reader.join();
  EXPECT_EQ(first_size, std::to_string(32 << 20));
  EXPECT_EQ(second, "behind");
}

TEST_F(WebSocketFacilityTest, APeerThatNeverAnswersTheHandshakeFailsTheConnectAtItsDeadline) {
  // The facility is rebuilt with a 500 ms setting; the expected timeout error below is what ties
  // it to the handshake. The new facility needs its own init.
  facility = runtime::make_websocket_facility({}, std::chrono::milliseconds(500));
  ASSERT_TRUE(facility->init(context, nullptr).ok());
  LoopbackListener listener;
  Opening opening = start_connect("ws://127.0.0.1:" + std::to_string(listener.port()) + "/");
  const auto peer = listener.accept();  // takes the connection, reads the request, says nothing
  ASSERT_NE(peer, nullptr);
  peer->read_until("\r\n\r\n");
  // Ten seconds leaves ample room past the 500 ms deadline.
  const runtime::Reply reply = opening.call->get(std::chrono::seconds(10));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "IO error: the opening handshake timed out");
  EXPECT_EQ(peer->read_to_end(), "");  // and the socket is closed
}

TEST_F(WebSocketFacilityTest, PingsFromAPeerThatNeverReadsQueueOnePongAtMost) {
  LoopbackListener listener;
  OpenConnection connection = open(listener);
  // From here on the recorder keeps only each message's type; the checks below compare against the
  // bare string "Ping".
  connection.channel->keep_types_only();
  // Far more pongs than the socket buffers hold while the peer reads nothing.
  constexpr int kPings = 200000;
  // The largest index, 199999, has six digits, so each payload is at most 6 + 118 = 124 bytes,
  // within the 125-byte control frame limit.
  const auto payload = [](int i) { return std::to_string(i) + std::string(118, '.'); };
  std::string flood;
  for (int i = 0; i < kPings; ++i) flood += ws_server_frame(0x9, payload(i));
  connection.peer->write(flood);
  // Every ping must reach the page even though the pongs cannot be written.
  ASSERT_TRUE(connection.channel->wait_for(kPings, std::chrono::seconds(60)));
  EXPECT_EQ(connection.channel->messages().back(), "Ping");  // every ping still reaches the page

  // Each pong answers a ping, in order, and the last one the last ping.
  int pongs = 0;
  std::string last;
  // The text frame is written after whatever pongs are pending, so reading until it appears drains
  // them all.
  PendingCall end(*facility, "send", {{"id", connection.id}, {"message", text("end")}});  // queued behind the pongs
  while (true) {
    const ClientFrame frame = ws_read_client_frame(*connection.peer);
    if (frame.opcode == 0x1) break;
    ASSERT_EQ(frame.opcode, 0xA);
    ++pongs;
    last = frame.payload;
  }
  // Fewer pongs than pings shows pending pongs were replaced rather than all queued.
  EXPECT_LT(pongs, kPings);
  // The last pong sent carries the payload of the last ping.
  EXPECT_EQ(last, payload(kPings - 1));
  EXPECT_TRUE(end.get().ok);
}

TEST_F(WebSocketFacilityTest, ReadingWaitsWhileThePageHasNotTakenItsMessages) {
  LoopbackListener listener;
  OpenConnection connection = open(listener);
  connection.channel->hold_deliveries();
  // 4 MiB of messages, far more than may be on their way to a page at once.
  constexpr int kMessages = 4096;
  // The write blocks once the socket buffers fill, because the client stops reading, so it runs on
  // its own thread.
  std::jthread flood([&] {
    std::string frames;
    for (int i = 0; i < kMessages; ++i) frames += ws_server_frame(0x1, std::string(1024, 'm'));
    connection.peer->write(frames);
  });
  ASSERT_TRUE(connection.channel->wait_for(512));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time to read on, were reading not paused
  const size_t while_held = connection.channel->size();
  // With 4096 messages in flight, fewer than 2048 may have been read while the page took none.
  EXPECT_LT(while_held, static_cast<size_t>(kMessages / 2)) << "reading went on while the page took nothing";

  // Taking the held messages lets reading resume. All 4096 must then arrive, in order.
  connection.channel->take_held();  // the page takes what it has; the rest follows
  EXPECT_TRUE(connection.channel->wait_for(kMessages, std::chrono::seconds(30)));
  EXPECT_TRUE(connection.channel->numbered_in_order());
}

class SecureWebSocketTest : public WebSocketFacilityTest {
 protected:
  // One set of certificates is created for the whole suite and shared by its tests.
  static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates.reset(); }
  static std::unique_ptr<TestCertificates> certificates;
};
// The static member needs this definition outside the class.
std::unique_ptr<TestCertificates> SecureWebSocketTest::certificates;

TEST_F(SecureWebSocketTest, WssWorksWithTheExtraTrustedCertificate) {
  // This facility trusts the test CA file in addition to the usual certificates.
  facility = runtime::make_websocket_facility(certificates->ca_file());
  ASSERT_TRUE(facility->init(context, nullptr).ok());
  LoopbackListener listener;
  OpenConnection connection = open(listener, certificates->server_context());
  ASSERT_TRUE(send(connection.id, text("secret")).ok);
  EXPECT_EQ(ws_read_client_frame(*connection.peer).payload, "secret");
  connection.peer->write(ws_server_frame(0x1, "reply"));
  ASSERT_TRUE(connection.channel->wait_for(1));
  EXPECT_EQ(connection.channel->messages().front(), (Json{{"type", "Text"}, {"data", "reply"}}));
}

TEST_F(SecureWebSocketTest, WssRefusesACertificateItDoesNotTrust) {
  LoopbackListener listener;
  // The default facility from SetUp lacks the test CA, so the server's certificate is not trusted.
  Opening opening = start_connect("wss://127.0.0.1:" + std::to_string(listener.port()) + "/");
  auto peer = listener.accept(certificates->server_context());
  ASSERT_TRUE(peer);
  // The client aborts the TLS handshake, so the server never sees it complete.
  EXPECT_FALSE(peer->tls_accepted());
  const runtime::Reply reply = opening.call->get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("TLS error: ", 0), 0u) << reply.error;
}

TEST_F(SecureWebSocketTest, ACertificateFileThatHoldsNoCertificateFailsTheWssOpenWithTheReason) {
  const std::filesystem::path not_pem = std::filesystem::temp_directory_path() / "quillvane-websocket-not-pem.txt";
  // The file exists but holds no certificate. Init still succeeds, and the failure shows only when
  // a wss connection is opened.
  std::ofstream(not_pem) << "not a certificate\n";
  facility = runtime::make_websocket_facility(not_pem);
  ASSERT_TRUE(facility->init(context, nullptr).ok());
  LoopbackListener listener;
  // No server accept is needed: the failure comes from loading the file, before any TLS exchange.
  const runtime::Reply reply =
      start_connect("wss://127.0.0.1:" + std::to_string(listener.port()) + "/").call->get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error.rfind("failed to load the trusted certificates in " + not_pem.string(), 0), 0u) << reply.error;
  std::filesystem::remove(not_pem);
}

TEST(WebSocketFacilityInit, AnUnreadableCertificateFileFailsInit) {
  FakeFacilityContext context{std::filesystem::temp_directory_path() / "quillvane-websocket-test"};
  // Unlike a file that holds no certificate, a path that cannot be read fails at init itself.
  auto facility = runtime::make_websocket_facility("/nonexistent/ca.pem");
  EXPECT_FALSE(facility->init(context, nullptr).ok());
}

}  // namespace

// The WebSocket client's pure parts: where a URL leads, how page headers join
// the handshake, and how server bytes become messages.
#include <gtest/gtest.h>

#include "../../runtime/src/facilities/websocket_frame.hpp"
#include "../../runtime/src/facilities/websocket_handshake.hpp"
#include "support/ws_test_peer.hpp"

namespace {

using namespace runtime::websocket;

TEST(WebSocketEndpoint, UrlsGiveHostPortHostHeaderAndTarget) {
  struct Case {
    std::string url, host, port, authority, target;
  };
  // A wss URL without a port gets 443, and the Host value then omits that default port; an empty
  // path becomes "/". The space is percent-encoded. User info and the fragment are dropped. An
  // IPv6 host loses its brackets, which the Host value keeps.
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:6463/?v=1&client_id=42", "127.0.0.1", "6463", "127.0.0.1:6463", "/?v=1&client_id=42"},
      {"wss://Example.COM", "example.com", "443", "example.com", "/"},
      {"ws://example.com:80/a b", "example.com", "80", "example.com", "/a%20b"},
      {"ws://user:secret@[::1]:9000/p?q#frag", "::1", "9000", "[::1]:9000", "/p?q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto endpoint = parse_endpoint(c.url);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->authority, c.authority);
    EXPECT_EQ(endpoint->path_and_query, c.target);
    // Both ws and wss pass the scheme check.
    EXPECT_TRUE(check_scheme(*endpoint).ok());
  }
}

TEST(WebSocketEndpoint, HostAndSchemeErrors) {
  EXPECT_EQ(parse_endpoint("mailto:someone").error().message, "URL error: No host name in the URL");
  EXPECT_EQ(parse_endpoint("ws://").error().message, "URL error: URL contains empty host name");
  // A port alone does not make a host.
  EXPECT_EQ(parse_endpoint("foo://:1/").error().message, "URL error: URL contains empty host name");
  auto http = parse_endpoint("https://example.com/");
  ASSERT_TRUE(http.ok());
  // Parsing accepts any scheme with a host; only check_scheme refuses https, so the two checks are
  // separate steps.
  EXPECT_EQ(check_scheme(*http).error().message, "URL error: URL scheme not supported");
}

TEST(WebSocketHandshake, PageHeadersAreCheckedAndReplaceSameNamedOnes) {
  auto endpoint = parse_endpoint("ws://h:1/");
  ASSERT_TRUE(endpoint.ok());
  auto fields = base_handshake_headers(*endpoint, "KEY");
  // Page headers replace same-named fields regardless of case. "HOST" changes the Host value but
  // keeps its place and spelling. A repeated "X-A" overwrites the earlier "x-a" value while the
  // first spelling stays.
  ASSERT_TRUE(add_page_headers(fields, {{"HOST", "other:2"}, {"x-a", "1"}, {"X-A", "2"}}).ok());
  const std::string request = handshake_request_text(*endpoint, fields);
  EXPECT_EQ(request,
            "GET / HTTP/1.1\r\nHost: other:2\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: KEY\r\nx-a: 2\r\n\r\n");

  // An empty name, a colon in a name, a line feed or a DEL byte is refused. A tab and bytes above
  // 0x7f in a value are accepted.
  EXPECT_EQ(add_page_headers(fields, {{"", "v"}}).error().message, "invalid HTTP header name");
  EXPECT_EQ(add_page_headers(fields, {{"a:b", "v"}}).error().message, "invalid HTTP header name");
  EXPECT_EQ(add_page_headers(fields, {{"x", "a\nb"}}).error().message, "failed to parse header value");
  EXPECT_EQ(add_page_headers(fields, {{"x", std::string("a\x7f")}}).error().message, "failed to parse header value");
  EXPECT_TRUE(add_page_headers(fields, {{"x", "tab\tand \xc3\xa9"}}).ok());
}

TEST(WebSocketHandshake, AcceptKeyFollowsRfc6455) {
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(accept_key_for("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // The handshake key is random, so two keys should differ.
  EXPECT_NE(make_handshake_key(), make_handshake_key());
}

TEST(WebSocketHandshake, ReplyChecksAcceptTokenListsAndRequestedSubprotocols) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // The Upgrade value is matched regardless of case, and Connection may be a token list that
  // includes Upgrade.
  HandshakeResponse response{101, {{"upgrade", "WebSocket"}, {"connection", "keep-alive, Upgrade"},
                                   {"sec-websocket-accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="}}};
  EXPECT_TRUE(check_handshake_response(response, key, {}).ok());
  response.headers.push_back({"Sec-WebSocket-Protocol", "b"});
  // A server subprotocol passes only if it was among those requested.
  EXPECT_TRUE(check_handshake_response(response, key, {"a", "b"}).ok());
  EXPECT_EQ(check_handshake_response(response, key, {"a"}).error().message,
            "WebSocket protocol error: SubProtocol error: Server sent an unknown subprotocol");
  // A status with no known reason phrase is reported as "<unknown status code>".
  EXPECT_EQ(check_handshake_response({599, {}}, key, {}).error().message, "HTTP error: 599 <unknown status code>");
}

// Feeds the reader one byte at a time. After each byte it drains every message that is complete,
// stopping when next() yields an empty result. On the first error it records the message, if asked
// to, and returns what was read before it.
std::vector<Message> read_all(FrameReader& reader, const std::string& bytes, std::string* error = nullptr) {
  std::vector<Message> messages;
  // Byte by byte: a message may arrive in any pieces.
  for (char byte : bytes) {
    reader.append(std::string_view(&byte, 1));
    while (true) {
      auto next = reader.next();
      if (!next.ok()) {
        if (error) *error = next.error().message;
        return messages;
      }
      if (!*next) break;
      messages.push_back(std::move(**next));
    }
  }
  return messages;
}

TEST(WebSocketFrames, FragmentsJoinAndControlFramesPassBetweenThem) {
  using test_support::ws_server_frame;
  FrameReader reader({});
  const std::string big(70000, 'b');
  // The ping ends before the binary message's last fragment does, so it comes out first. The
  // 70000-byte text frame exercises the 64-bit length.
  const auto messages = read_all(reader, ws_server_frame(0x2, "ab", false) + ws_server_frame(0x9, "p") +
                                             ws_server_frame(0x0, "c", false) + ws_server_frame(0x0, "d") +
                                             ws_server_frame(0x1, big) +
                                             ws_server_frame(0x8, test_support::ws_close_payload(1001, "away")));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].kind, MessageKind::Ping);
  EXPECT_EQ(messages[0].payload, "p");
  EXPECT_EQ(messages[1].kind, MessageKind::Binary);
  EXPECT_EQ(messages[1].payload, "abcd");
  EXPECT_EQ(messages[2].payload, big);
  ASSERT_TRUE(messages[3].close.has_value());
  EXPECT_EQ(messages[3].close->code, 1001);
  EXPECT_EQ(messages[3].close->reason, "away");
  // Nothing may remain buffered once the Close is consumed.
  EXPECT_FALSE(reader.holds_partial_data());
}

TEST(WebSocketFrames, ProtocolBreachesAndLimits) {
  using test_support::ws_server_frame;
  struct Case {
    std::string name;
    std::string bytes;
    ReadLimits limits;
    std::string error;
  };
  // ReadLimits' first value caps a whole message and the second a single frame, as the expected
  // errors show. A message of exactly 3 + 2 = 5 bytes is allowed, while 3 + 3 = 6 is not. The raw
  // cases follow RFC 6455 header bits: the masked case sets the mask bit in the second byte; 0xc1
  // sets a reserved bit; 0x83 is opcode 3; 0x09 is a ping without FIN. A Close payload cannot be
  // just one byte.
  const std::vector<Case> cases = {
      {"invalid UTF-8 across fragments", ws_server_frame(0x1, "\xe2\x82", false) + ws_server_frame(0x0, "\x28"), {},
       "UTF-8 encoding error"},
      {"masked server frame", std::string("\x81\x81\x00\x00\x00\x00x", 7), {},
       "WebSocket protocol error: Received a masked frame from the server"},
      {"reserved bits", std::string("\xc1\x00", 2), {}, "WebSocket protocol error: Reserved bits are non-zero"},
      {"unknown opcode", std::string("\x83\x00", 2), {}, "WebSocket protocol error: Unknown opcode: 3"},
      {"fragmented ping", std::string("\x09\x00", 2), {}, "WebSocket protocol error: Fragmented control frame"},
      {"continuation without start", ws_server_frame(0x0, "x"), {},
       "WebSocket protocol error: Continue frame but nothing to continue"},
      {"close with one byte", ws_server_frame(0x8, "x"), {}, "WebSocket protocol error: Invalid close frame: a payload of one byte"},
      {"message limit", ws_server_frame(0x1, "abc", false) + ws_server_frame(0x0, "de"), {5, std::nullopt}, ""},
      {"message over limit", ws_server_frame(0x1, "abc", false) + ws_server_frame(0x0, "def"), {5, std::nullopt},
       "WebSocket protocol error: Message too long: 6 > 5"},
      {"frame over limit", ws_server_frame(0x2, "abcd"), {std::nullopt, 3}, "WebSocket protocol error: Frame too long: 4 > 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReader reader(c.limits);
    std::string error;
    read_all(reader, c.bytes, &error);
    // The error stays empty when reading succeeds.
    EXPECT_EQ(error, c.error);
  }
}

TEST(WebSocketFrames, ClientFramesAreMaskedAndCarryCloseCodes) {
  const MaskKey mask = {0x12, 0x34, 0x56, 0x78};
  const std::string frame = encode_client_frame(Message{MessageKind::Close, {}, CloseFrame{1000, "Disconnected by client"}}, mask);
  // 2 header bytes, 4 mask bytes and 24 payload bytes: a 2-byte code plus the 22-character reason.
  ASSERT_EQ(frame.size(), 2u + 4u + 24u);
  // 0x88 is FIN together with the Close opcode.
  EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x88);
  // The mask bit together with a length of 24, which fits the 7-bit length field.
  EXPECT_EQ(static_cast<unsigned char>(frame[1]), 0x80 | 24);
  std::string payload = frame.substr(6);
  // Unmasking XORs each payload byte with the mask byte at its index modulo 4.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
  EXPECT_EQ(payload, test_support::ws_close_payload(1000, "Disconnected by client"));

  // A Close with no code has an empty payload, so only the header and mask key remain.
  EXPECT_EQ(encode_client_frame(Message{MessageKind::Close, {}, std::nullopt}, mask), std::string("\x88\x80\x12\x34\x56\x78", 6));
  // 2 code bytes plus 124 reason bytes make 126, one over the control frame limit; a 125-byte pong
  // is exactly at it.
  EXPECT_FALSE(check_sendable(Message{MessageKind::Close, {}, CloseFrame{1000, std::string(124, 'r')}}).ok());
  EXPECT_TRUE(check_sendable(Message{MessageKind::Pong, std::string(125, 'p'), {}}).ok());
}

}  // namespace

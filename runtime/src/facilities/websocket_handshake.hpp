// The opening handshake of a client connection: where to connect, the exact
// request bytes, and the checks of the server's reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace runtime::websocket {

struct HeaderField {
  std::string name;
  std::string value;
};

// Where a ws/wss URL leads.
struct Endpoint {
  std::string scheme;          // "ws" or "wss" once `check_scheme` passed
  std::string host;            // for name resolution: no brackets around IPv6
  std::string port;            // decimal, the scheme's default when the URL names none
  std::string authority;       // the Host header: host and explicit non-default port, no user information
  std::string path_and_query;  // the request target, "/" at least
  bool secure() const { return scheme == "wss"; }
};

// Parses the URL and checks that it names a host ("URL error: …" otherwise).
Result<Endpoint> parse_endpoint(std::string_view url);

// "URL error: URL scheme not supported" for anything but ws and wss.
Result<void> check_scheme(const Endpoint& endpoint);

// 16 fresh random bytes in standard Base64 (24 characters).
std::string make_handshake_key();

// Base64 of the SHA-1 of the key joined with the RFC 6455 GUID.
std::string accept_key_for(std::string_view key);

// Host, Connection, Upgrade, Sec-WebSocket-Version and Sec-WebSocket-Key, in
// that order.
std::vector<HeaderField> base_handshake_headers(const Endpoint& endpoint, const std::string& key);

// Adds the page's headers after the base ones. A name that is already present
// (in any case) has its value replaced in place; new names are written in
// lower case, except Origin and Sec-WebSocket-Protocol.
Result<void> add_page_headers(std::vector<HeaderField>& fields, const std::vector<HeaderField>& page_headers);

// The request: "GET <target> HTTP/1.1", one line per field, an empty line;
// every line ends with CRLF.
std::string handshake_request_text(const Endpoint& endpoint, const std::vector<HeaderField>& fields);

// The subprotocols the request asks for (Sec-WebSocket-Protocol, split at
// commas).
std::vector<std::string> requested_subprotocols(const std::vector<HeaderField>& fields);

struct HandshakeResponse {
  int status = 0;
  std::vector<HeaderField> headers;
};

// The client's checks of RFC 6455, in order, each with its failure text.
Result<void> check_handshake_response(const HandshakeResponse& response, std::string_view key,
                                      const std::vector<std::string>& requested_protocols);

}  // namespace runtime::websocket

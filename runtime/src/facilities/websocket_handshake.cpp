/*
 * Builds the client side of the WebSocket opening handshake. parse_endpoint turns a URL into host,
 * port, Host authority and request target, and make_handshake_key draws the key.
 * base_handshake_headers and add_page_headers build the field list that handshake_request_text
 * writes out. check_handshake_response then checks the server's reply against that same key and
 * against the subprotocols that requested_subprotocols reads back from the list. Base64 and SHA-1
 * come from OpenSSL; failures come back as error text, except a failing random source, which
 * throws.
 */
#include "websocket_handshake.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "http_header_syntax.hpp"
#include "http_status.hpp"
#include "runtime/url.hpp"

namespace runtime::websocket {

namespace {

// Appended to the key before hashing; the server does the same, so any difference here makes every
// accept check fail.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string base64(const unsigned char* data, size_t size) {
  // Four characters per started group of three bytes: 16 key bytes give 24 characters, a 20-byte
  // SHA-1 digest gives 28.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  // Cuts the string to the count EVP_EncodeBlock reports, so the terminating NUL it also writes is
  // not part of the result.
  out.resize(static_cast<size_t>(written));
  return out;
}

// Strips only spaces and tabs, the optional whitespace around HTTP header values; CR and LF stay.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Items are trimmed and empty ones dropped: "a, ,b" gives ["a", "b"], and an empty value gives no
// items.
std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> items;
  while (true) {
    const size_t comma = value.find(',');
    const std::string_view item = trim(value.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

// The name is compared ignoring case and the first match wins; the pointer stays valid only while
// `fields` is unchanged.
const HeaderField* find_field(const std::vector<HeaderField>& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (http::equals_ignoring_case(field.name, name)) return &field;
  }
  return nullptr;
}

Error protocol_error(const std::string& description) {
  return make_error("WebSocket protocol error: " + description);
}

}  // namespace

Result<Endpoint> parse_endpoint(std::string_view text) {
  auto url = parse_url(text);
  if (!url) {
    // The parser's own "empty host" error is given the same text as a host that parsed but is
    // empty.
    if (url.error().message == "empty host") return make_error("URL error: URL contains empty host name");
    return make_error("URL error: " + url.error().message);
  }
  if (!url->host) return make_error("URL error: No host name in the URL");
  if (url->host->empty()) return make_error("URL error: URL contains empty host name");

  Endpoint endpoint;
  endpoint.scheme = url->scheme;
  endpoint.authority = *url->host + (url->port.empty() ? "" : ":" + url->port);
  endpoint.host = *url->host;
  // Drops the first and last characters of a host that starts with '[', so name resolution gets
  // the bare address.
  if (endpoint.host.size() > 2 && endpoint.host.front() == '[') endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  endpoint.port = url->port.empty() ? std::string(default_port(url->scheme)) : url->port;
  endpoint.path_and_query = url->path.empty() ? "/" : url->path;
  if (url->query) endpoint.path_and_query += "?" + *url->query;
  return endpoint;
}

Result<void> check_scheme(const Endpoint& endpoint) {
  if (endpoint.scheme != "ws" && endpoint.scheme != "wss") return make_error("URL error: URL scheme not supported");
  return success();
}

std::string make_handshake_key() {
  std::array<unsigned char, 16> bytes{};
  // RAND_bytes returns 1 only on success; anything else throws rather than sending a weak key.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  return base64(bytes.data(), bytes.size());
}

std::string accept_key_for(std::string_view key) {
  const std::string input = std::string(key) + std::string(kAcceptGuid);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  // The digest is SHA-1 of the key text followed by the GUID text, encoded the same way as the
  // key.
  EVP_Digest(input.data(), input.size(), digest.data(), &digest_size, EVP_sha1(), nullptr);
  return base64(digest.data(), digest_size);
}

std::vector<HeaderField> base_handshake_headers(const Endpoint& endpoint, const std::string& key) {
  return {
      {"Host", endpoint.authority},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", key},
  };
}

// Checks each page header before adding it. The first invalid one returns an error, and the
// headers handled before it stay in `fields`. A repeated page name replaces the earlier value. A
// name matching a base header keeps that header's spelling and position.
Result<void> add_page_headers(std::vector<HeaderField>& fields, const std::vector<HeaderField>& page_headers) {
  for (const auto& header : page_headers) {
    if (!http::is_valid_header_name(header.name)) return make_error("invalid HTTP header name");
    if (!http::is_valid_header_value(header.value)) return make_error("failed to parse header value");
    std::string name = http::ascii_lower(header.name);
    auto existing = std::find_if(fields.begin(), fields.end(),
                                 [&](const HeaderField& field) { return http::equals_ignoring_case(field.name, name); });
    if (existing != fields.end()) {
      existing->value = header.value;
      continue;
    }
    // Only these two get their usual capitalisation; every other new name is sent in lower case.
    if (name == "origin") name = "Origin";
    if (name == "sec-websocket-protocol") name = "Sec-WebSocket-Protocol";
    fields.push_back({std::move(name), header.value});
  }
  return success();
}

std::string handshake_request_text(const Endpoint& endpoint, const std::vector<HeaderField>& fields) {
  std::string text = "GET " + endpoint.path_and_query + " HTTP/1.1\r\n";
  for (const auto& field : fields) text += field.name + ": " + field.value + "\r\n";
  text += "\r\n";
  return text;
}

// Reads the request's own field list, so it must get the list that was actually sent.
std::vector<std::string> requested_subprotocols(const std::vector<HeaderField>& fields) {
  const HeaderField* field = find_field(fields, "Sec-WebSocket-Protocol");
  return field ? split_list(field->value) : std::vector<std::string>();
}

Result<void> check_handshake_response(const HandshakeResponse& response, std::string_view key,
                                      const std::vector<std::string>& requested_protocols) {
  // The status is checked first, so a non-101 reply reports only the HTTP error.
  if (response.status != 101) {
    std::string_view reason = http::standard_reason_phrase(response.status);
    if (reason.empty()) reason = "<unknown status code>";
    return make_error("HTTP error: " + std::to_string(response.status) + " " + std::string(reason));
  }
  const HeaderField* upgrade = find_field(response.headers, "Upgrade");
  if (!upgrade || !http::equals_ignoring_case(trim(upgrade->value), "websocket")) {
    return protocol_error("No \"Upgrade: websocket\" header");
  }
  // Connection is a list of tokens ("keep-alive, Upgrade" is valid too).
  const HeaderField* connection = find_field(response.headers, "Connection");
  bool has_upgrade_token = false;
  if (connection) {
    // Once any token matches "upgrade" the flag stays set; a missing Connection header leaves it
    // false.
    for (const auto& token : split_list(connection->value)) {
      has_upgrade_token = has_upgrade_token || http::equals_ignoring_case(token, "upgrade");
    }
  }
  if (!has_upgrade_token) return protocol_error("No \"Connection: upgrade\" header");
  const HeaderField* accept = find_field(response.headers, "Sec-WebSocket-Accept");
  // The expected value is recomputed from the key this client sent, and the server's value is
  // trimmed before the comparison.
  if (!accept || trim(accept->value) != accept_key_for(key)) {
    return protocol_error("Key mismatch in \"Sec-WebSocket-Accept\" header");
  }
  // A reply without this header passes whatever was requested. A reply with it needs a non-empty
  // request and an exact, case-sensitive match with one requested name after trimming.
  if (const HeaderField* protocol = find_field(response.headers, "Sec-WebSocket-Protocol")) {
    if (requested_protocols.empty()) {
      return protocol_error("SubProtocol error: Server sent a subprotocol but none was requested");
    }
    const std::string chosen(trim(protocol->value));
    if (std::find(requested_protocols.begin(), requested_protocols.end(), chosen) == requested_protocols.end()) {
      return protocol_error("SubProtocol error: Server sent an unknown subprotocol");
    }
  }
  return success();
}

}  // namespace runtime::websocket

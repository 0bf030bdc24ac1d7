// The server side of a WebSocket connection, written independently of the
// client under test: handshake replies, unmasked frames out, masked frames in.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>

#include "http_loopback_peer.hpp"

namespace test_support {

// `opcode` stays -1 until a frame is read into it.
struct ClientFrame {
  bool fin = false;
  int opcode = -1;
  bool masked = false;
  std::string payload;  // unmasked
};

// The buffer is sized for padded base64, 4 * ceil(n / 3). For example, a 20-byte SHA-1 digest
// gives 28 characters. The resize then keeps the length EVP_EncodeBlock reports.
inline std::string ws_base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size))));
  return out;
}

// The Sec-WebSocket-Key value of a captured handshake request.
inline std::string ws_request_key(const std::string& request) {
  // The header name is matched exactly, case and single space included. A request without it
  // yields an empty key.
  const std::string name = "Sec-WebSocket-Key: ";
  const size_t start = request.find(name);
  if (start == std::string::npos) return {};
  const size_t end = request.find("\r\n", start);
  // Everything after the name up to the line's CRLF. If no CRLF follows, `end` is npos and the
  // rest of the request is taken.
  return request.substr(start + name.size(), end - start - name.size());
}

// The accept value the WebSocket standard derives: the key joined to its fixed GUID, hashed with
// SHA-1, then base64-encoded.
inline std::string ws_accept_for(const std::string& key) {
  const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return ws_base64(digest.data(), size);
}

// A valid 101 reply to `request`, with `extra` header lines (each ending in CRLF).
inline std::string ws_switching_reply(const std::string& request, const std::string& extra = {}) {
  // `extra` goes after the accept line and before the blank CRLF that ends the headers.
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         ws_accept_for(ws_request_key(request)) + "\r\n" + extra + "\r\n";
}

// A frame as a server sends it (never masked).
inline std::string ws_server_frame(int opcode, const std::string& payload, bool fin = true) {
  std::string frame;
  // FIN is the top bit of the first byte and the opcode the low bits. The mask bit in the second
  // byte is never set.
  frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xffff) {
    // Lengths 126 to 65535 take marker 126 plus two big-endian bytes. For example, 300 gives 126,
    // 0x01, 0x2C.
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xff));
  } else {
    // Longer payloads take marker 127 plus eight big-endian length bytes.
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xff));
  }
  return frame + payload;
}

inline std::string ws_close_payload(std::uint16_t code, const std::string& reason) {
  // Close code in network byte order, then the reason. For example, 1000 becomes 0x03 0xE8.
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

// Reads blocking through `read_exact`: two header bytes, any extended length, the mask, then the
// payload.
inline ClientFrame ws_read_client_frame(LoopbackPeer& peer) {
  const std::string head = peer.read_exact(2);
  ClientFrame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.opcode = head[0] & 0x0f;
  frame.masked = (head[1] & 0x80) != 0;
  // Cast to unsigned char first, so the high bit of a signed char does not spread into the length.
  std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7f;
  if (length == 126 || length == 127) {
    const std::string extended = peer.read_exact(length == 126 ? 2 : 8);
    length = 0;
    for (char c : extended) length = (length << 8) | static_cast<unsigned char>(c);
  }
  // An unmasked frame uses a zero mask, so the XOR below leaves its payload unchanged.
  const std::string mask = frame.masked ? peer.read_exact(4) : std::string(4, '\0');
  frame.payload = peer.read_exact(static_cast<size_t>(length));
  for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
  return frame;
}

}  // namespace test_support

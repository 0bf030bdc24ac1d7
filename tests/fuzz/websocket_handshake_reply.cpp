// The server's reply to the opening handshake, read the way the connection
// reads it (Beast's header parser, fed as bytes arrive), turned into status
// and fields and checked against RFC 6455. Beast does the reading, so this
// fuzzes its parser as the connection configures it together with our
// checks of what it yields.
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "websocket_handshake.hpp"

namespace bhttp = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool asks_for_protocol = input.ConsumeBool();
  const std::size_t read_size = input.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  bhttp::response_parser<bhttp::empty_body> parser;
  std::size_t offset = 0;
  boost::beast::error_code error;
  // The bytes held but not yet taken by the parser, grown by one read at a time.
  std::string held;
  while (!parser.is_header_done()) {
    if (offset == bytes.size()) return 0;  // the server stopped sending
    const std::size_t length = std::min(read_size, bytes.size() - offset);
    held.append(bytes, offset, length);
    offset += length;
    while (!held.empty() && !parser.is_header_done()) {
      const std::size_t used = parser.put(boost::asio::buffer(held), error);
      if (error == bhttp::error::need_more) {
        error = {};
        break;
      }
      if (error) return 0;
      held.erase(0, used);
      if (used == 0) break;
    }
  }

  runtime::websocket::HandshakeResponse response;
  response.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get()) {
    response.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::vector<std::string> protocols =
      asks_for_protocol ? std::vector<std::string>{"chat"} : std::vector<std::string>{};
  const auto checked = runtime::websocket::check_handshake_response(response, key, protocols);
  // Only a 101 reply can be accepted, and only with the key's own accept value.
  if (checked) {
    FUZZ_CHECK(response.status == 101);
    bool accept_seen = false;
    for (const auto& field : response.headers) {
      if (field.value == runtime::websocket::accept_key_for(key)) accept_seen = true;
    }
    FUZZ_CHECK(accept_seen);
  }
  return 0;
}

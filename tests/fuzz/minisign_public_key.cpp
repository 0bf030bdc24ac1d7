// A minisign public key, both as a key file's text and as the Base64 of that
// text (the form the configuration holds). An accepted key, written out again
// as minisign writes it, reads back as the same key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/minisign.hpp"

namespace {

namespace minisign = runtime::minisign;

std::string base64(std::string_view bytes) {
  return minisign::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void check_written_again(const minisign::PublicKey& key) {
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  bytes.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  const std::string id = minisign::key_id_text(key.key_id);
  FUZZ_CHECK(!id.empty() && id.size() <= 16);
  const auto again = minisign::parse_public_key("untrusted comment: minisign public key " + id + "\n" + base64(bytes) + "\n");
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->key_id == key.key_id);
  FUZZ_CHECK(again->key == key.key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Base64 is read strictly: what is accepted is exactly what encoding writes.
  const auto decoded = minisign::decode_base64(text);
  if (decoded) FUZZ_CHECK(base64(*decoded) == text);

  if (const auto key = minisign::parse_public_key(text)) check_written_again(*key);
  if (const auto key = minisign::decode_public_key(text)) check_written_again(*key);
  return 0;
}

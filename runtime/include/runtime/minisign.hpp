// Minisign public keys and signatures, and their verification with Ed25519:
// matching key ids, the pre-hashed form (a signature over the BLAKE2b-512
// hash of the data) and the legacy form (over the data itself), and the
// second signature over the trusted comment.
//
// A public-key file is two lines: "untrusted comment: …" and the Base64 of
// "Ed", the 8-byte key id and the 32-byte key. A signature file is four:
// "untrusted comment: …", the Base64 of the algorithm ("ED" pre-hashed, "Ed"
// legacy), the key id and the 64-byte signature, "trusted comment: …", and
// the Base64 of the signature over the first signature followed by the
// trusted comment's text.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace runtime::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard Base64 (padding required, no blanks); an error otherwise.
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The key id as minisign writes it: the id read as a little-endian number,
// in upper-case hex without leading zeros.
std::string key_id_text(const KeyId& id);

// From the text of a public-key file.
Result<PublicKey> parse_public_key(std::string_view file_text);
// From the Base64 of a public-key file's text (the form the configuration holds).
Result<PublicKey> decode_public_key(std::string_view base64_text);

// From the text of a signature file.
Result<Signature> parse_signature(std::string_view file_text);

// Whether `signature` was made over `data` with the secret half of `key`,
// the trusted comment included.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The same check over data that arrives piece by piece (a file read in
// chunks), so that no more than a chunk is ever held: `update` with each
// piece in order, then `finish` once.
class StreamVerifier {
 public:
  StreamVerifier(const PublicKey& key, const Signature& signature);
  void update(std::span<const std::uint8_t> piece);
  Result<void> finish();

 private:
  PublicKey key_;
  Signature signature_;
  crypto_generichash_state prehash_{};     // BLAKE2b-512 of the data (pre-hashed form)
  crypto_hash_sha512_state legacy_hash_{};  // SHA-512 of R, the key and the data (legacy form)
};

}  // namespace runtime::minisign

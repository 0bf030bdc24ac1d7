/*
 * Reads minisign public key and signature files and checks data against them with libsodium.
 * parse_public_key and parse_signature split the text into lines, trim them and decode Base64 into
 * PublicKey and Signature. StreamVerifier starts a hash from those, takes the data in pieces
 * through update, and in finish compares key ids, then checks the data signature, then the global
 * signature over the signature and the trusted comment. verify runs those three steps for data
 * held in one span.
 */
#include "runtime/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace runtime::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init returns 0 on the first start, 1 when libsodium is already started and -1 on failure,
// so every non-negative result counts as ready.
bool ensure_sodium() { return sodium_init() >= 0; }

// The file's lines without their line ends ("\n" or "\r\n"); a last empty
// line (after the final line feed) is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The views point into `text`, which must outlive them; "a\r\n\nb" gives "a", "" and "b".
    start = end + 1;
  }
  return lines;
}

// Only spaces and tabs are removed; any other whitespace stays in the text and then fails the
// Base64 character check.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// substr clamps to the text, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// '=' passes here wherever it stands; sodium_base642bin decides whether its position is valid.
bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!ensure_sodium()) return make_error("the cryptography library could not start");
  // libsodium's decoder takes some bytes above 0x7F for Base64 digits, so a
  // key or signature with stray bytes in it would decode to something.
  if (!std::all_of(text.begin(), text.end(), is_base64_character)) return make_error("not valid Base64");
  // Every 4 characters give at most 3 bytes, plus 3 spare; 56 characters give a 45-byte buffer,
  // and `length` then trims it to the real size.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // Lengths that are not a multiple of 4 are refused before libsodium runs, so unpadded Base64
  // fails; with no ignore set, no character is skipped.
  if (text.size() % 4 != 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return make_error("not valid Base64");
  }
  out.resize(length);
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  // For 42 bytes the size is 57, which is 56 characters plus the NUL that sodium_bin2base64
  // writes.
  const size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

std::string key_id_text(const KeyId& id) {
  std::uint64_t number = 0;
  // The id is read little-endian, with the last byte most significant; bytes 01 02 00 … give 0x201
  // and so "201", with no leading zeros, within the 16 digits and NUL that `digits` holds.
  for (size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(number));
  return digits;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Lines after the key line may only be blank, meaning empty or made of spaces and tabs.
  if (lines.size() < 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    return make_error("invalid public key: it must be an untrusted comment line followed by the key line");
  }
  for (size_t i = 2; i < lines.size(); ++i) {
    if (!trim(lines[i]).empty()) return make_error("invalid public key: unexpected text after the key line");
  }
  auto bytes = decode_base64(trim(lines[1]));
  if (!bytes) return make_error("invalid public key: the key line is not valid Base64");
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key.
  if (bytes->size() != 2 + 8 + 32) return make_error("invalid public key: the key line has the wrong length");
  if (bytes->compare(0, 2, "Ed") != 0) return make_error("invalid public key: unsupported key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

// The configured text is Base64 of a whole public key file, so it is decoded once here and once
// more for its key line.
Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = decode_base64(base64_text);
  if (!text) return make_error("invalid public key: the configured key is not valid Base64");
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() < 4) return make_error("invalid signature: a signature has four lines");
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!trim(lines[i]).empty()) return make_error("invalid signature: unexpected text after the fourth line");
  }
  if (!starts_with(lines[0], kUntrustedPrefix)) {
    return make_error("invalid signature: the first line must be an untrusted comment");
  }
  if (!starts_with(lines[2], kTrustedPrefix)) return make_error("invalid signature: the third line must be a trusted comment");

  auto main = decode_base64(trim(lines[1]));
  if (!main) return make_error("invalid signature: the signature line is not valid Base64");
  // The 74 bytes are a tag, an 8-byte key id and a 64-byte signature. "ED" means the signature
  // covers a BLAKE2b-512 digest of the data, and "Ed" means it covers the data itself.
  if (main->size() != 2 + 8 + 64) return make_error("invalid signature: the signature line has the wrong length");
  Signature signature;
  if (main->compare(0, 2, "ED") == 0) {
    signature.prehashed = true;
  } else if (main->compare(0, 2, "Ed") == 0) {
    signature.prehashed = false;
  } else {
    return make_error("invalid signature: unsupported signature algorithm");
  }
  std::memcpy(signature.key_id.data(), main->data() + 2, 8);
  std::memcpy(signature.signature.data(), main->data() + 10, 64);

  // The comment is taken untrimmed after its prefix, so trailing spaces are part of the text the
  // global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(trim(lines[3]));
  if (!global) return make_error("invalid signature: the trusted comment's signature is not valid Base64");
  if (global->size() != 64) return make_error("invalid signature: the trusted comment's signature has the wrong length");
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

namespace {

// The order L of Ed25519's prime-order group, little-endian.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Whether the little-endian scalar `s` is below L.
bool is_canonical_scalar(const std::uint8_t* s) {
  // The comparison runs from byte 31, the most significant, downward, and the first differing byte
  // decides; a value equal to L returns false, because S must be strictly below it.
  for (size_t i = kGroupOrder.size(); i-- > 0;) {
    if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
  }
  return false;
}

// Ed25519 verification (RFC 8032, without the cofactor, with the checks
// libsodium makes) given the SHA-512 of R, the key and the message, which the
// caller hashed piece by piece: accepts when R = [S]B - [k]A, where k is that
// hash reduced modulo L. libsodium verifies only messages held whole.
bool verify_hashed(const std::array<std::uint8_t, 64>& signature, const std::array<std::uint8_t, 32>& key,
                   const std::array<std::uint8_t, 64>& hash) {
  // R is the first 32 bytes of the signature and S is the last 32.
  const std::uint8_t* r = signature.data();
  const std::uint8_t* s = signature.data() + 32;
  if (!is_canonical_scalar(s)) return false;
  // Both R and the key must be points libsodium accepts, or the signature is refused before any
  // multiplication.
  if (crypto_core_ed25519_is_valid_point(r) != 1 || crypto_core_ed25519_is_valid_point(key.data()) != 1) return false;
  std::array<std::uint8_t, 32> k{};
  // The 64-byte hash is reduced modulo L to the 32-byte scalar k.
  crypto_core_ed25519_scalar_reduce(k.data(), hash.data());
  std::array<std::uint8_t, 32> k_a{};
  std::array<std::uint8_t, 32> s_b{};
  std::array<std::uint8_t, 32> expected_r{};
  // The scalars are used as given, without clamping; a nonzero return from any group operation
  // ends with false.
  if (crypto_scalarmult_ed25519_noclamp(k_a.data(), k.data(), key.data()) != 0) return false;
  if (crypto_scalarmult_ed25519_base_noclamp(s_b.data(), s) != 0) return false;
  if (crypto_core_ed25519_sub(expected_r.data(), s_b.data(), k_a.data()) != 0) return false;
  // sodium_memcmp takes the same time wherever the bytes differ.
  return sodium_memcmp(expected_r.data(), r, expected_r.size()) == 0;
}

}  // namespace

// For "Ed" signatures the SHA-512 is started with R and then the key, so that after the updates it
// holds SHA-512(R‖key‖data), the hash verify_hashed expects. For "ED" signatures an unkeyed
// BLAKE2b with 64-byte output is started.
StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& signature) : key_(key), signature_(signature) {
  if (!ensure_sodium()) return;  // `finish` says so
  if (signature_.prehashed) {
    crypto_generichash_init(&prehash_, nullptr, 0, crypto_generichash_BYTES_MAX);
  } else {
    crypto_hash_sha512_init(&legacy_hash_);
    crypto_hash_sha512_update(&legacy_hash_, signature_.signature.data(), 32);
    crypto_hash_sha512_update(&legacy_hash_, key_.key.data(), key_.key.size());
  }
}

// The pieces must come in order between construction and finish; the result equals hashing their
// concatenation.
void StreamVerifier::update(std::span<const std::uint8_t> piece) {
  if (signature_.prehashed) {
    crypto_generichash_update(&prehash_, piece.data(), piece.size());
  } else {
    crypto_hash_sha512_update(&legacy_hash_, piece.data(), piece.size());
  }
}

// Finishing consumes the hash state, so it is called once; a key-id mismatch returns before any
// signature is checked.
Result<void> StreamVerifier::finish() {
  if (!ensure_sodium()) return make_error("the cryptography library could not start");
  if (signature_.key_id != key_.key_id) {
    return make_error("the signature was made with key " + key_id_text(signature_.key_id) +
                      ", not with the trusted key " + key_id_text(key_.key_id));
  }
  bool genuine = false;
  if (signature_.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash_final(&prehash_, digest.data(), digest.size()) != 0) {
      return make_error("the data could not be hashed");
    }
    // The 64-byte digest is itself the signed message, so libsodium's whole-message verify
    // applies.
    genuine =
        crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data()) == 0;
  } else {
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> hash{};
    crypto_hash_sha512_final(&legacy_hash_, hash.data());
    genuine = verify_hashed(signature_.signature, key_.key, hash);
  }
  if (!genuine) return make_error("signature verification failed: the data does not match its signature");

  // The global signature covers the 64-byte data signature followed by the comment bytes, so
  // changing the comment, or pairing it with another signature, fails here.
  std::vector<std::uint8_t> global_message(signature_.signature.begin(), signature_.signature.end());
  global_message.insert(global_message.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global_message.data(), global_message.size(),
                                  key_.key.data()) != 0) {
    return make_error("signature verification failed: the trusted comment does not match its signature");
  }
  return success();
}

// This is one update with the whole span, for data held in memory.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  StreamVerifier verifier(key, signature);
  verifier.update(data);
  return verifier.finish();
}

}  // namespace runtime::minisign

// A minisign signature file as an update manifest delivers it. An accepted
// signature, written out again as minisign writes it, reads back the same;
// checked against a fixed key and fixed data, only the genuine signatures of
// that data (the seeds "genuine-*") verify, whatever their comments and line
// ends.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/minisign.hpp"

namespace {

namespace minisign = runtime::minisign;

constexpr std::string_view kSignedData = "quillvane 0.6.3 for linux-x86_64";

std::string base64(std::string_view bytes) {
  return minisign::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The key pair behind the seeds "genuine-*": made from a fixed seed, so every
// run checks against the same key.
struct FixedKey {
  minisign::PublicKey public_key;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  FixedKey() {
    if (sodium_init() < 0) std::abort();
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(0x51);
    crypto_sign_seed_keypair(public_key.key.data(), secret_key.data(), seed.data());
    public_key.key_id = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  }
};

const FixedKey& fixed_key() {
  static const FixedKey key;
  return key;
}

std::string written_again(const minisign::Signature& signature) {
  std::string first = signature.prehashed ? "ED" : "Ed";
  first += as_text(signature.key_id);
  first += as_text(signature.signature);
  return "untrusted comment: signature from minisign secret key\n" + base64(first) + "\ntrusted comment: " +
         signature.trusted_comment + "\n" + base64(as_text(signature.global_signature)) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto signature = minisign::parse_signature(text);
  if (!signature) return 0;

  const auto again = minisign::parse_signature(written_again(*signature));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->prehashed == signature->prehashed);
  FUZZ_CHECK(again->key_id == signature->key_id);
  FUZZ_CHECK(again->signature == signature->signature);
  FUZZ_CHECK(again->trusted_comment == signature->trusted_comment);
  FUZZ_CHECK(again->global_signature == signature->global_signature);

  const auto signed_bytes = std::span(reinterpret_cast<const std::uint8_t*>(kSignedData.data()), kSignedData.size());
  const auto verified = minisign::verify(fixed_key().public_key, *signature, signed_bytes);
  if (verified) {
    // A signature of this data made with the fixed key and the seeds' trusted
    // comment, in the form it names; Ed25519 as libsodium checks it admits no
    // second text of the same signature.
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), signed_bytes.data(), signed_bytes.size(), nullptr, 0);
    const auto message = signature->prehashed ? std::span<const std::uint8_t>(digest) : signed_bytes;
    std::array<std::uint8_t, crypto_sign_BYTES> expected{};
    crypto_sign_detached(expected.data(), nullptr, message.data(), message.size(), fixed_key().secret_key.data());
    FUZZ_CHECK(signature->signature == expected);
    FUZZ_CHECK(signature->trusted_comment == "timestamp:1700000000\tfile:quillvane");
  }
  return 0;
}

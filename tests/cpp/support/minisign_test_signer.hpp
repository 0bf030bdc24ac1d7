// A throw-away minisign key pair made at test time with libsodium, and
// signatures in both forms (pre-hashed over BLAKE2b-512, and legacy over the
// raw bytes) with their trusted comment, as minisign writes them.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/minisign.hpp"

namespace test_support {

class MinisignTestKey {
 public:
  MinisignTestKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
    // A key id's text has no leading zeros, as minisign writes it; a top digit
    // that is never zero keeps the key files one length, as tests expect.
    key_id_.back() |= 0x10;
  }

  const runtime::minisign::KeyId& key_id() const { return key_id_; }

  // The public-key file's text.
  std::string public_key_file() const {
    std::string bytes = "Ed";
    bytes.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    bytes.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
    return "untrusted comment: minisign public key " + runtime::minisign::key_id_text(key_id_) + "\n" + base64(bytes) +
           "\n";
  }
  // The form the configuration holds: the Base64 of the file's text.
  std::string public_key_base64() const { return base64(public_key_file()); }

  // The signature file's text for `data`.
  std::string signature_file(std::string_view data, bool prehashed = true,
                             const std::string& trusted_comment = "timestamp:1700000000\tfile:quillvane") const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    if (prehashed) {
      std::array<unsigned char, 64> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           secret_key_.data());
    }
    std::string first = prehashed ? "ED" : "Ed";
    first.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    first.append(reinterpret_cast<const char*>(signature.data()), signature.size());

    std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_message += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_.data());

    return "untrusted comment: signature from minisign secret key\n" + base64(first) + "\ntrusted comment: " +
           trusted_comment + "\n" +
           base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
  }
  // The form an update manifest holds: the Base64 of the file's text.
  std::string signature_base64(std::string_view data, bool prehashed = true) const {
    return base64(signature_file(data, prehashed));
  }

  static std::string base64(std::string_view bytes) {
    return runtime::minisign::encode_base64(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  runtime::minisign::KeyId key_id_{};
};

}  // namespace test_support

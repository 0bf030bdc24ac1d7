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
    start = end + 1;
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!ensure_sodium()) return make_error("the cryptography library could not start");
  // libsodium's decoder takes some bytes above 0x7F for Base64 digits, so a
  // key or signature with stray bytes in it would decode to something.
  if (!std::all_of(text.begin(), text.end(), is_base64_character)) return make_error("not valid Base64");
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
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
  const size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

std::string key_id_text(const KeyId& id) {
  std::uint64_t number = 0;
  for (size_t i = id.size(); i-- > 0;) number = (number << 8) | id[i];
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(number));
  return digits;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    return make_error("invalid public key: it must be an untrusted comment line followed by the key line");
  }
  for (size_t i = 2; i < lines.size(); ++i) {
    if (!trim(lines[i]).empty()) return make_error("invalid public key: unexpected text after the key line");
  }
  auto bytes = decode_base64(trim(lines[1]));
  if (!bytes) return make_error("invalid public key: the key line is not valid Base64");
  if (bytes->size() != 2 + 8 + 32) return make_error("invalid public key: the key line has the wrong length");
  if (bytes->compare(0, 2, "Ed") != 0) return make_error("invalid public key: unsupported key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = decode_base64(base64_text);
  if (!text) return make_error("invalid public key: the configured key is not valid Base64");
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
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

  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(trim(lines[3]));
  if (!global) return make_error("invalid signature: the trusted comment's signature is not valid Base64");
  if (global->size() != 64) return make_error("invalid signature: the trusted comment's signature has the wrong length");
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  if (!ensure_sodium()) return make_error("the cryptography library could not start");
  if (signature.key_id != key.key_id) {
    return make_error("the signature was made with key " + key_id_text(signature.key_id) + ", not with the trusted key " +
                      key_id_text(key.key_id));
  }
  int checked = -1;
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0) {
      return make_error("the data could not be hashed");
    }
    checked = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (checked != 0) return make_error("signature verification failed: the data does not match its signature");

  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return make_error("signature verification failed: the trusted comment does not match its signature");
  }
  return success();
}

}  // namespace runtime::minisign

// Minisign verification of update installers: against the minisign tool's
// own files too, and piece by piece against libsodium.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "runtime/minisign.hpp"
#include "support/minisign_test_signer.hpp"
#include "support/temp_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace minisign = runtime::minisign;
using test_support::read_file;
using test_support::small_executable;
using test_support::TempFolder;
using test_support::write_file;

// Each case parses a signature file and then verifies the data against it; the outcome is the
// first error message met, or empty when the data verifies.
TEST(MinisignVerify, AcceptsOnlyGenuineSignaturesOfTheTrustedKey) {
  const test_support::MinisignTestKey key;
  const test_support::MinisignTestKey other;
  // The explicit length of 21 keeps the embedded NUL and control bytes in the data.
  const std::string data = std::string("the update's bytes\0\1\2", 21) + std::string(100000, 'x');
  auto public_key = minisign::decode_public_key(key.public_key_base64());
  ASSERT_TRUE(public_key.ok()) << public_key.error().message;
  // The configured public key is a whole public key file in Base64, 152 characters long.
  EXPECT_EQ(key.public_key_base64().size(), 152u);

  auto replace_line = [](std::string text, int index, const std::string& line) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.replace(start, text.find('\n', start) - start, line);
  };
  std::string flipped = data;
  flipped[50] ^= 0x01;
  // A signature by another key that claims the trusted key's id.
  std::string forged_id = other.signature_file(data);
  {
    // The first 100 characters of the second line decode to its 74 bytes: two of algorithm, eight
    // of key id, then the signature itself.
    const std::string first = *minisign::decode_base64(forged_id.substr(forged_id.find('\n') + 1, 100));
    // With the trusted id in place the key id check passes, so only the signature check can reject
    // it.
    std::string relabelled = first.substr(0, 2) + std::string(reinterpret_cast<const char*>(key.key_id().data()), 8) +
                             first.substr(10);
    forged_id = replace_line(forged_id, 1, test_support::MinisignTestKey::base64(relabelled));
  }
  const std::string other_id = minisign::key_id_text(other.key_id());
  const std::string key_id = minisign::key_id_text(key.key_id());

  struct Case {
    std::string name;
    std::string signature_file;
    std::string data;
    std::string error;  // empty: verifies
  };
  // Parse errors come before any verification, and a foreign key id is named before its signature
  // is checked, so each case reaches exactly one error.
  const Case cases[] = {
      {"pre-hashed", key.signature_file(data, true), data, ""},
      {"legacy", key.signature_file(data, false), data, ""},
      {"empty data", key.signature_file("", true), "", ""},
      {"one flipped byte, pre-hashed", key.signature_file(data, true), flipped,
       "signature verification failed: the data does not match its signature"},
      {"one flipped byte, legacy", key.signature_file(data, false), flipped,
       "signature verification failed: the data does not match its signature"},
      {"another key", other.signature_file(data), data,
       "the signature was made with key " + other_id + ", not with the trusted key " + key_id},
      {"another key under the trusted id", forged_id, data,
       "signature verification failed: the data does not match its signature"},
      {"edited trusted comment", replace_line(key.signature_file(data), 2, "trusted comment: timestamp:1800000000"), data,
       "signature verification failed: the trusted comment does not match its signature"},
      {"signature line not Base64", replace_line(key.signature_file(data), 1, "not*base64"), data,
       "invalid signature: the signature line is not valid Base64"},
      {"unknown algorithm", replace_line(key.signature_file(data), 1, test_support::MinisignTestKey::base64(std::string(74, 'Z'))),
       data, "invalid signature: unsupported signature algorithm"},
      {"short signature line", replace_line(key.signature_file(data), 1, "RUQ="), data,
       "invalid signature: the signature line has the wrong length"},
      {"no trusted comment", replace_line(key.signature_file(data), 2, "comment: x"), data,
       "invalid signature: the third line must be a trusted comment"},
      {"two lines only", "untrusted comment: x\nRUQ=\n", data, "invalid signature: a signature has four lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto signature = minisign::parse_signature(c.signature_file);
    // A failed parse gives its own message; only a parsed signature is verified.
    const std::string outcome =
        !signature ? signature.error().message
                   : [&] {
                       auto verified = minisign::verify(
                           *public_key, *signature,
                           std::span(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size()));
                       return verified ? std::string() : verified.error().message;
                     }();
    EXPECT_EQ(outcome, c.error);
  }
}

// Data verified piece by piece, as a downloaded file is: the legacy form
// hashes the data itself, which libsodium checks only when held whole, so
// the piecewise check must agree with libsodium's on genuine signatures and
// on every kind of tampering, a signature's S pushed past the group order
// included.
TEST(MinisignVerify, PiecewiseVerificationAgreesWithLibsodium) {
  const test_support::MinisignTestKey key;
  auto public_key = minisign::decode_public_key(key.public_key_base64());
  ASSERT_TRUE(public_key.ok());
  // A fixed seed makes every random size, bit and piece repeat from run to run.
  std::mt19937 random(20240501);
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  // S + L, where L is the group order: the same point equation, but not the canonical scalar.
  auto push_s_past_order = [](std::array<std::uint8_t, 64>& signature) {
    // Held lowest byte first, the order in which the loop below adds.
    static constexpr std::array<std::uint8_t, 32> kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                            0,    0,    0,    0,    0,    0,    0,    0,
                                                            0,    0,    0,    0,    0,    0,    0,    0x10};
    // Adds byte by byte from the lowest, carrying into the next, over bytes 32 to 63 of the
    // signature, which hold S; a carry out of the top byte is dropped.
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
      const unsigned sum = signature[32 + i] + kOrder[i] + carry;
      signature[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
  };

  for (int round = 0; round < 40; ++round) {
    // Sizes from zero up to 300000 bytes, so some rounds span several pieces of at most 70000
    // bytes and an empty message can come up.
    std::string data(std::uniform_int_distribution<size_t>(0, 300000)(random), '\0');
    for (char& c : data) c = static_cast<char>(random());
    for (const bool prehashed : {false, true}) {
      auto signature = minisign::parse_signature(key.signature_file(data, prehashed));
      ASSERT_TRUE(signature.ok());
      std::vector<std::pair<std::string, minisign::Signature>> variants = {{"genuine", *signature}};
      // Bytes 0 and 31 are the first and last of R, 32 and 63 the first and last of S; one random
      // bit of each is flipped.
      for (const int byte : {0, 31, 32, 63}) {
        minisign::Signature flipped = *signature;
        flipped.signature[static_cast<size_t>(byte)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        variants.emplace_back("flipped byte " + std::to_string(byte), flipped);
      }
      minisign::Signature non_canonical = *signature;
      push_s_past_order(non_canonical.signature);
      variants.emplace_back("S past the group order", non_canonical);

      std::string tampered = data;
      // Empty data cannot be tampered with, so its tampered copy equals the data, which is why the
      // last check accepts empty data under either pointer.
      if (!tampered.empty()) tampered[random() % tampered.size()] ^= 0x20;
      for (const auto& [name, variant] : variants) {
        for (const std::string* message : {&data, &tampered}) {
          SCOPED_TRACE(name + (prehashed ? ", pre-hashed" : ", legacy") + (message == &data ? "" : ", tampered data"));
          std::array<std::uint8_t, 64> digest{};
          // An unkeyed 64-byte BLAKE2b digest of the whole message; the pre-hashed form signs that
          // digest and the legacy form the message's bytes themselves.
          crypto_generichash(digest.data(), digest.size(), bytes(*message).data(), message->size(), nullptr, 0);
          const auto signed_bytes = prehashed ? std::span<const std::uint8_t>(digest) : bytes(*message);
          const bool libsodium = crypto_sign_verify_detached(variant.signature.data(), signed_bytes.data(),
                                                             signed_bytes.size(), public_key->key.data()) == 0;

          minisign::StreamVerifier verifier(*public_key, variant);
          // Random piece sizes from 1 to 70000, clipped to what is left; an empty message feeds no
          // pieces and goes straight to finish.
          for (size_t at = 0; at < message->size();) {
            const size_t piece = std::min(message->size() - at, std::uniform_int_distribution<size_t>(1, 70000)(random));
            verifier.update(bytes(*message).subspan(at, piece));
            at += piece;
          }
          EXPECT_EQ(verifier.finish().ok(), libsodium);
          // Only the genuine signature over the untouched data verifies, so libsodium, and with it
          // the piecewise verifier, must also reject S pushed past the group order.
          EXPECT_EQ(libsodium, name == "genuine" && (message == &data || data.empty()));
        }
      }
    }
  }
}

TEST(MinisignVerify, RefusesMalformedPublicKeys) {
  const test_support::MinisignTestKey key;
  const std::string file = key.public_key_file();
  // The second line of the public key file without its newline.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  // Its first two bytes name the algorithm, which the last case swaps for "EX".
  const std::string raw = *minisign::decode_base64(key_line);
  // Each case is a whole public key file in Base64, as a configured key is: empty, not Base64, a
  // key line without its comment line, a key line too short, and an unknown algorithm.
  const struct {
    std::string base64;
    std::string error;
  } cases[] = {
      {"", "invalid public key: it must be an untrusted comment line followed by the key line"},
      {"%%%", "invalid public key: the configured key is not valid Base64"},
      {test_support::MinisignTestKey::base64(key_line + "\n"),
       "invalid public key: it must be an untrusted comment line followed by the key line"},
      {test_support::MinisignTestKey::base64("untrusted comment: k\n" + test_support::MinisignTestKey::base64("Ed123") + "\n"),
       "invalid public key: the key line has the wrong length"},
      {test_support::MinisignTestKey::base64("untrusted comment: k\n" +
                                             test_support::MinisignTestKey::base64("EX" + raw.substr(2)) + "\n"),
       "invalid public key: unsupported key algorithm"},
  };
  for (const auto& c : cases) {
    auto parsed = minisign::decode_public_key(c.base64);
    ASSERT_FALSE(parsed.ok()) << c.base64;
    EXPECT_EQ(parsed.error().message, c.error) << c.base64;
  }
}

// Padding is required, nothing may follow it, no newline is allowed, a length must be a multiple
// of four, and bytes above 0x7F are refused even where the decoder underneath would read them.
TEST(MinisignVerify, ReadsOnlyStrictBase64) {
  EXPECT_EQ(*minisign::decode_base64("QUJD"), "ABC");
  EXPECT_EQ(*minisign::decode_base64("QUI="), "AB");
  // The decoder underneath takes some bytes above 0x7F for digits.
  for (const std::string bad : {"QUJD\x98" "BBB", "QUI\xC3=", "QUJ", "QUI=QUJD", "QUJD\n", "QUJE=="}) {
    EXPECT_FALSE(minisign::decode_base64(bad).ok()) << bad;
  }
}

// The eight bytes are printed last to first in upper-case hex with leading zeros dropped, so a
// last byte of 0x09 makes a fifteen-character id starting with "9".
TEST(MinisignVerify, NamesKeyIdsAsMinisignDoes) {
  EXPECT_EQ(minisign::key_id_text({0x23, 0x69, 0xE2, 0xA4, 0x5D, 0x33, 0x49, 0xB9}), "B949335DA4E26923");
  EXPECT_EQ(minisign::key_id_text({0x23, 0x69, 0xE2, 0xA4, 0x5D, 0x33, 0x49, 0x09}), "949335DA4E26923");
}

// The minisign tool's own key and signature files, both forms.
TEST(MinisignVerify, ReadsTheMinisignToolsFiles) {
  // The test runs only where the tool answers its version query.
  if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "the minisign tool is not installed";
  TempFolder folder;
  const fs::path dir = folder.path();
  write_file(dir / "file", small_executable());
  const std::string in = "cd " + dir.string() + " && ";
  // A key pair without a password, then a default pre-hashed signature with a trusted comment and
  // a legacy one, which the prehashed check below tells apart.
  ASSERT_EQ(std::system((in + "minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((in + "minisign -S -s key.sec -m file -x pre.sig -t 'made by the tool' >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((in + "minisign -S -l -s key.sec -m file -x legacy.sig >/dev/null 2>&1").c_str()), 0);

  const std::string public_file = read_file(dir / "key.pub");
  auto key = minisign::parse_public_key(public_file);
  ASSERT_TRUE(key.ok()) << key.error().message;
  // The tool names the key id in the comment the same way.
  EXPECT_NE(public_file.find("minisign public key " + minisign::key_id_text(key->key_id) + "\n"), std::string::npos);
  // Encoded in Base64, the tool's public key file is accepted as a configured key.
  EXPECT_TRUE(minisign::decode_public_key(test_support::MinisignTestKey::base64(public_file)).ok());

  const std::string data = read_file(dir / "file");
  std::string tampered = data;
  // One bit flipped in the last byte is enough to make both forms fail.
  tampered.back() ^= 0x40;
  for (const char* name : {"pre.sig", "legacy.sig"}) {
    SCOPED_TRACE(name);
    auto signature = minisign::parse_signature(read_file(dir / name));
    ASSERT_TRUE(signature.ok()) << signature.error().message;
    EXPECT_EQ(signature->prehashed, std::string(name) == "pre.sig");
    auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    auto verified = minisign::verify(*key, *signature, bytes(data));
    EXPECT_TRUE(verified.ok()) << verified.error().message;
    EXPECT_FALSE(minisign::verify(*key, *signature, bytes(tampered)).ok());
  }
}

}  // namespace

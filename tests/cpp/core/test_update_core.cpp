// The portable pieces of self-update: version order, endpoint and manifest,
// minisign verification (against the minisign tool's own files too, and
// piece by piece against libsodium), what a download holds, the update file
// beside the program and putting it in place, and restarting the program.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "runtime/minisign.hpp"
#include "runtime/program_files.hpp"
#include "runtime/update_manifest.hpp"
#include "runtime/update_payload.hpp"
#include "support/minisign_test_signer.hpp"
#include "support/test_archives.hpp"
#include "support/unprivileged_child.hpp"

namespace {

using runtime::Json;
namespace fs = std::filesystem;
namespace minisign = runtime::minisign;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A small real executable of this machine.
std::string small_executable() { return read_file(fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true"); }

class TempFolder {
 public:
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "quillvane-update-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every file of a folder with its bytes and mode.
std::map<std::string, std::pair<std::string, fs::perms>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<std::string, fs::perms>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = {read_file(entry.path()), entry.status().permissions()};
  }
  return files;
}

runtime::SemVer version(const std::string& text) {
  auto parsed = runtime::SemVer::parse(text);
  if (!parsed) throw std::runtime_error(text + ": " + parsed.error().message);
  return *parsed;
}

TEST(UpdateVersionOrder, NewerByPrecedenceThenBuildMetadata) {
  struct Case {
    const char* running;
    const char* candidate;
    bool update;
  };
  const Case cases[] = {
      {"0.6.2", "0.7.0", true},          {"0.6.2", "0.7.0-beta.1", true},   {"0.6.2", "0.6.2-beta.1", false},
      {"0.6.2", "0.6.2", false},         {"0.6.2", "0.6.1", false},         {"0.6.2", "0.6.2+1", true},
      {"0.6.2+1", "0.6.2", false},       {"0.6.2+2", "0.6.2+10", true},     {"0.6.2+10", "0.6.2+9", false},
      {"0.6.2+1", "0.6.2+a", true},      {"0.6.2+1", "0.6.2+1.a", true},    {"0.6.2+b", "0.6.2+a", false},
      {"1.0.0-alpha", "1.0.0-alpha.1", true}, {"1.0.0-rc.1", "1.0.0", true}, {"1.0.0-beta.11", "1.0.0-beta.2", false},
      {"0.6.2+1", "0.6.2+1", false},     {"0.9.0", "0.10.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::update::is_update(version(c.running), version(c.candidate)), c.update)
        << c.candidate << " against " << c.running;
  }
}

TEST(UpdateEndpoint, FillsPlainAndPercentEncodedPlaceholders) {
  const runtime::update::UpdateTarget target{"linux", "x86_64"};
  EXPECT_EQ(runtime::update::fill_endpoint("https://u.example/{{target}}/{{arch}}/{{current_version}}", "0.6.2", target),
            "https://u.example/linux/x86_64/0.6.2");
  EXPECT_EQ(runtime::update::fill_endpoint(
                "https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D?v={{current_version}}",
                "0.6.2", target),
            "https://u.example/linux/x86_64/0.6.2?v=0.6.2");
#if defined(__x86_64__)
  EXPECT_EQ(runtime::update::current_target().platform_key(), "linux-x86_64");
#endif
}

TEST(ReleaseManifest, ReadsFieldsAndNamesWhatIsWrong) {
  const std::string sig = "c2ln";
  struct Case {
    std::string json;
    std::string error;                   // empty: valid
    std::string version = {};            // when valid
    std::string artifact_or_error = {};  // the artifact for linux-x86_64, or its failure
  };
  const Case cases[] = {
      {R"({"version":"v0.7.0","url":"https://d.example/a","signature":"c2ln"})", "", "0.7.0", "https://d.example/a"},
      {R"({"name":"vv0.7.0-beta.1","url":"https://d.example/a","signature":"c2ln","notes":"n","pub_date":"2024-05-01T10:00:00Z"})",
       "", "0.7.0-beta.1", "https://d.example/a"},
      {R"({"version":"0.7.0","url":"https://d.example/top","signature":"c2ln",
           "platforms":{"linux-x86_64":{"url":"https://d.example/linux","signature":"c2ln"}}})",
       "", "0.7.0", "https://d.example/linux"},
      {R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://d.example/w","signature":"c2ln"}}})", "",
       "0.7.0", "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {R"({"version":"0.7.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})", "", "0.7.0",
       "the `url` field was not set on the updater response"},
      {R"({"url":"https://d.example/a","signature":"c2ln"})", "the `version` field was not set on the updater response"},
      {R"({"version":"0.7.0","signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.7.0","url":"https://d.example/a"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.7.0","url":"https://d.example/a","signature":"c2ln","pub_date":"yesterday"})",
       "invalid value for `pub_date`: yesterday"},
      {R"({"version":"0.7","url":"https://d.example/a","signature":"c2ln"})",
       "invalid value for `version`: 0.7: a version needs major, minor and patch numbers"},
      {R"({"version":"0.7.0","url":"https://d.example/a","signature":"c2ln","notes":5})",
       "invalid value for `notes`: expected a text, found 5"},
      {R"({"version":"0.7.0","url":"file:///etc/passwd","signature":"c2ln"})",
       "invalid value for `url`: file:///etc/passwd: not a web address"},
      {R"({"version":"0.7.0","platforms":[]})", "invalid value for `platforms`: expected an object, found []"},
      {R"(["0.7.0"])", R"(invalid updater response: expected a JSON object, found ["0.7.0"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto manifest = runtime::update::parse_release_manifest(Json::parse(c.json));
    if (!c.error.empty()) {
      ASSERT_FALSE(manifest.ok());
      EXPECT_EQ(manifest.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(manifest.ok()) << manifest.error().message;
    EXPECT_EQ(manifest->version.to_string(), c.version);
    auto artifact = runtime::update::artifact_for(*manifest, "linux-x86_64");
    EXPECT_EQ(artifact ? artifact->url : artifact.error().message, c.artifact_or_error);
  }
}

TEST(ReleaseManifest, PublicationDatesFollowRfc3339) {
  for (const char* good : {"2024-05-01T10:00:00Z", "2024-05-01t10:00:00z", "2024-05-01 10:00:00+02:00",
                           "2024-02-29T23:59:60.123456-11:30"}) {
    EXPECT_TRUE(runtime::update::is_rfc3339(good)) << good;
  }
  for (const char* bad : {"", "2024-05-01", "2024-05-01T10:00:00", "2023-02-29T10:00:00Z", "2024-13-01T10:00:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0200",
                          "2024-05-01T10:00:00Z ", "24-05-01T10:00:00Z"}) {
    EXPECT_FALSE(runtime::update::is_rfc3339(bad)) << bad;
  }
}

TEST(MinisignVerify, AcceptsOnlyGenuineSignaturesOfTheTrustedKey) {
  const test_support::MinisignTestKey key;
  const test_support::MinisignTestKey other;
  const std::string data = std::string("the update's bytes\0\1\2", 21) + std::string(100000, 'x');
  auto public_key = minisign::decode_public_key(key.public_key_base64());
  ASSERT_TRUE(public_key.ok()) << public_key.error().message;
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
    const std::string first = *minisign::decode_base64(forged_id.substr(forged_id.find('\n') + 1, 100));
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
  std::mt19937 random(20240501);
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  // S + L, where L is the group order: the same point equation, but not the canonical scalar.
  auto push_s_past_order = [](std::array<std::uint8_t, 64>& signature) {
    static constexpr std::array<std::uint8_t, 32> kOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                            0,    0,    0,    0,    0,    0,    0,    0,
                                                            0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
      const unsigned sum = signature[32 + i] + kOrder[i] + carry;
      signature[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
  };

  for (int round = 0; round < 40; ++round) {
    std::string data(std::uniform_int_distribution<size_t>(0, 300000)(random), '\0');
    for (char& c : data) c = static_cast<char>(random());
    for (const bool prehashed : {false, true}) {
      auto signature = minisign::parse_signature(key.signature_file(data, prehashed));
      ASSERT_TRUE(signature.ok());
      std::vector<std::pair<std::string, minisign::Signature>> variants = {{"genuine", *signature}};
      for (const int byte : {0, 31, 32, 63}) {
        minisign::Signature flipped = *signature;
        flipped.signature[static_cast<size_t>(byte)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        variants.emplace_back("flipped byte " + std::to_string(byte), flipped);
      }
      minisign::Signature non_canonical = *signature;
      push_s_past_order(non_canonical.signature);
      variants.emplace_back("S past the group order", non_canonical);

      std::string tampered = data;
      if (!tampered.empty()) tampered[random() % tampered.size()] ^= 0x20;
      for (const auto& [name, variant] : variants) {
        for (const std::string* message : {&data, &tampered}) {
          SCOPED_TRACE(name + (prehashed ? ", pre-hashed" : ", legacy") + (message == &data ? "" : ", tampered data"));
          std::array<std::uint8_t, 64> digest{};
          crypto_generichash(digest.data(), digest.size(), bytes(*message).data(), message->size(), nullptr, 0);
          const auto signed_bytes = prehashed ? std::span<const std::uint8_t>(digest) : bytes(*message);
          const bool libsodium = crypto_sign_verify_detached(variant.signature.data(), signed_bytes.data(),
                                                             signed_bytes.size(), public_key->key.data()) == 0;

          minisign::StreamVerifier verifier(*public_key, variant);
          for (size_t at = 0; at < message->size();) {
            const size_t piece = std::min(message->size() - at, std::uniform_int_distribution<size_t>(1, 70000)(random));
            verifier.update(bytes(*message).subspan(at, piece));
            at += piece;
          }
          EXPECT_EQ(verifier.finish().ok(), libsodium);
          EXPECT_EQ(libsodium, name == "genuine" && (message == &data || data.empty()));
        }
      }
    }
  }
}

TEST(MinisignVerify, RefusesMalformedPublicKeys) {
  const test_support::MinisignTestKey key;
  const std::string file = key.public_key_file();
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  const std::string raw = *minisign::decode_base64(key_line);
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

TEST(MinisignVerify, ReadsOnlyStrictBase64) {
  EXPECT_EQ(*minisign::decode_base64("QUJD"), "ABC");
  EXPECT_EQ(*minisign::decode_base64("QUI="), "AB");
  // The decoder underneath takes some bytes above 0x7F for digits.
  for (const std::string bad : {"QUJD\x98" "BBB", "QUI\xC3=", "QUJ", "QUI=QUJD", "QUJD\n", "QUJE=="}) {
    EXPECT_FALSE(minisign::decode_base64(bad).ok()) << bad;
  }
}

TEST(MinisignVerify, NamesKeyIdsAsMinisignDoes) {
  EXPECT_EQ(minisign::key_id_text({0x23, 0x69, 0xE2, 0xA4, 0x5D, 0x33, 0x49, 0xB9}), "B949335DA4E26923");
  EXPECT_EQ(minisign::key_id_text({0x23, 0x69, 0xE2, 0xA4, 0x5D, 0x33, 0x49, 0x09}), "949335DA4E26923");
}

// The minisign tool's own key and signature files, both forms.
TEST(MinisignVerify, ReadsTheMinisignToolsFiles) {
  if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "the minisign tool is not installed";
  TempFolder folder;
  const fs::path dir = folder.path();
  write_file(dir / "file", small_executable());
  const std::string in = "cd " + dir.string() + " && ";
  ASSERT_EQ(std::system((in + "minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((in + "minisign -S -s key.sec -m file -x pre.sig -t 'made by the tool' >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((in + "minisign -S -l -s key.sec -m file -x legacy.sig >/dev/null 2>&1").c_str()), 0);

  const std::string public_file = read_file(dir / "key.pub");
  auto key = minisign::parse_public_key(public_file);
  ASSERT_TRUE(key.ok()) << key.error().message;
  // The tool names the key id in the comment the same way.
  EXPECT_NE(public_file.find("minisign public key " + minisign::key_id_text(key->key_id) + "\n"), std::string::npos);
  EXPECT_TRUE(minisign::decode_public_key(test_support::MinisignTestKey::base64(public_file)).ok());

  const std::string data = read_file(dir / "file");
  std::string tampered = data;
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

TEST(UpdatePayload, RecognisesExecutablesAndArchivesByContent) {
  const std::string elf = small_executable();
  std::string foreign_elf = elf;
  foreign_elf[18] = static_cast<char>(foreign_elf[18] == 62 ? 183 : 62);  // another machine
  const std::string not_found = "binary for the current target not found in the archive";
  const std::string invalid = "invalid updater binary format";
  std::string gzip_not_tar;
  {
    std::string buffer(1 << 16, '\0');
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer, entry);
    archive_write_data(writer, "plain text", 10);
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    gzip_not_tar = buffer.substr(0, used);
  }

  struct Case {
    std::string name;
    std::string download;
    std::string error;  // empty: `elf` is taken
  };
  const Case cases[] = {
      {"an executable", elf, ""},
      {"an executable of another machine", foreign_elf, invalid},
      {"a script", "#!/bin/sh\necho hi\n", invalid},
      {"nothing", "", invalid},
      {"zip", test_support::make_archive(true, {{"README", "read me"}, {"quillvane", elf}}), ""},
      {"zip with ./", test_support::make_archive(true, {{"./quillvane", elf}}), ""},
      {"tar.gz", test_support::make_archive(false, {{"docs/x", "x"}, {"quillvane", elf}}), ""},
      {"tar.gz, first of two", test_support::make_archive(false, {{"quillvane", elf}, {"./quillvane", "second"}}), ""},
      {"zip, only in a folder", test_support::make_archive(true, {{"bin/quillvane", elf}}), not_found},
      {"tar.gz, escaping name", test_support::make_archive(false, {{"../quillvane", elf}}), not_found},
      {"tar.gz, a link of that name", test_support::make_archive(false, {{"quillvane", "/bin/sh", true}}), not_found},
      {"zip, other names", test_support::make_archive(true, {{"quillvane.exe", elf}}), not_found},
      {"empty zip", test_support::make_archive(true, {}), not_found},
      {"zip, not an executable", test_support::make_archive(true, {{"quillvane", "#!/bin/sh\n"}}), invalid},
      {"gzip without tar", gzip_not_tar, invalid},
      {"zip over the size limit", test_support::make_archive(true, {{"quillvane", elf + std::string(1 << 20, 'x')}}),
       "the executable in the update archive is larger than the limit of 1048576 bytes"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path download = folder.path() / "download";
    const fs::path extraction = folder.path() / "extraction";
    write_file(download, c.download);
    write_file(extraction, "");
    const int download_fd = ::open(download.c_str(), O_RDONLY | O_CLOEXEC);
    const int extraction_fd = ::open(extraction.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(download_fd >= 0 && extraction_fd >= 0);
    auto source = runtime::update::find_executable(download_fd, extraction_fd, "quillvane", 1u << 20);
    ::close(download_fd);
    ::close(extraction_fd);
    if (c.error.empty()) {
      ASSERT_TRUE(source.ok()) << source.error().message;
      const bool archive = c.download.substr(0, 4) != elf.substr(0, 4);
      EXPECT_EQ(*source, archive ? runtime::update::ExecutableSource::Extracted : runtime::update::ExecutableSource::Download);
      EXPECT_EQ(read_file(archive ? extraction : download), elf);
    } else {
      ASSERT_FALSE(source.ok());
      EXPECT_EQ(source.error().message, c.error);
    }
  }
}

TEST(UpdateFile, IsNamedForItsOwnerAndReplacesTheTargetInOneStepWithMode0755) {
  TempFolder folder;
  const fs::path target = folder.path() / "quillvane";
  write_file(target, "old program");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const std::string bytes = small_executable();

  auto file = runtime::UpdateFile::create_beside(target);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->path().parent_path(), folder.path());
  EXPECT_EQ(file->path().filename().string().rfind(".quillvane.update-" + std::to_string(::getpid()) + "-", 0), 0u);
  ASSERT_EQ(::write(file->fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Until it is installed, the target is as it was.
  EXPECT_EQ(read_file(target), "old program");
  ASSERT_TRUE(file->install_over(target).ok());
  const auto files = snapshot(folder.path());
  ASSERT_EQ(files.size(), 1u);  // no update file left beside it
  EXPECT_EQ(files.at("quillvane").first, bytes);
  EXPECT_EQ(files.at("quillvane").second, fs::perms(0755));

  // One that is not installed goes with its object.
  { auto dropped = runtime::UpdateFile::create_beside(target); }
  EXPECT_EQ(snapshot(folder.path()).size(), 1u);
}

TEST(UpdateFile, AFolderTheUserCannotWriteIsNamedAndLeftAsItWas) {
  TempFolder folder;
  const fs::path target = folder.path() / "quillvane";
  write_file(target, "old program");
  fs::permissions(folder.path(), fs::perms(0555));
  const auto before = snapshot(folder.path());

  const std::string outcome = test_support::in_unprivileged_child([&target] {
    auto replaceable = runtime::check_replaceable(target);
    auto created = runtime::UpdateFile::create_beside(target);
    return (replaceable ? std::string("replaceable") : replaceable.error().message) + "\n" +
           (created ? std::string("created") : created.error().message);
  });
  EXPECT_EQ(outcome, "the folder " + folder.path().string() + " cannot be written: Permission denied\n" +
                         "failed to install the update: cannot create a file in " + folder.path().string() +
                         ": Permission denied");
  EXPECT_EQ(snapshot(folder.path()), before);
}

// A program started after the end of the process that asked for it finds
// that process gone and its lock free (the single-instance lock is such a
// lock), whichever way the process ended.
TEST(StartAfterExit, TheNewProgramStartsOnlyOnceTheOldProcessHasEnded) {
  TempFolder folder;
  const fs::path report = folder.path() / "report";
  for (const bool ends_by_signal : {false, true}) {
    SCOPED_TRACE(ends_by_signal ? "killed" : "exited");
    fs::remove(report);
    // A lock of its own per round: the previous round's `flock` may still
    // hold its lock for a moment after writing its report line.
    const fs::path lock = folder.path() / (ends_by_signal ? "killed.lock" : "exited.lock");
    const pid_t old_process = ::fork();
    ASSERT_GE(old_process, 0);
    if (old_process == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(2);
      const std::string script = "if kill -0 " + std::to_string(::getpid()) +
                                 " 2>/dev/null; then echo old-alive; else echo old-gone; fi > " + report.string() +
                                 "; flock -n " + lock.string() + " echo lock-free >> " + report.string();
      if (!runtime::start_after_exit("/bin/sh", {"sh", "-c", script})) ::_exit(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (ends_by_signal) ::raise(SIGKILL);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(report));  // not while the old process lives
    int status = 0;
    ::waitpid(old_process, &status, 0);
    ASSERT_TRUE(ends_by_signal ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(report).find("lock-free") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(report), "old-gone\nlock-free\n");
  }
}

}  // namespace

// The updater facility against a loopback HTTPS update service with
// throw-away certificates and a key pair made here: the check's request and
// manifests against the running 0.6.2, the endpoint loop, and downloads that
// install only with a genuine signature, leaving the folder untouched
// otherwise; stalled servers end with a time-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/facilities/updater.hpp"
#include "runtime/json_reader.hpp"
#include "support/fake_facility_context.hpp"
#include "support/http_loopback_peer.hpp"
#include "support/http_test_certificates.hpp"
#include "support/http_test_server.hpp"
#include "support/minisign_test_signer.hpp"
#include "support/ws_http_invocation.hpp"

namespace {

using runtime::Json;
using namespace test_support;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A new version of the program: a real executable of this machine with
// bytes of its own appended (an ELF file runs with trailing data).
std::string new_executable() {
  return read_file(fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true") + "\nquillvane 0.7.0\n";
}

// Accepts one connection, reads the request, sends `bytes` and then nothing
// more until the client gives up.
class StallingServer {
 public:
  StallingServer(SSL_CTX* tls, std::string bytes) : tls_(tls), bytes_(std::move(bytes)) {
    thread_ = std::thread([this] {
      auto peer = listener_.accept(tls_);
      if (!peer || !peer->tls_accepted()) return;
      try {
        peer->read_until("\r\n\r\n");
        if (!bytes_.empty()) peer->write(bytes_);
        peer->read_to_end();
      } catch (const std::exception&) {
      }
    });
  }
  ~StallingServer() { thread_.join(); }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(listener_.port()); }

 private:
  SSL_CTX* tls_;
  std::string bytes_;
  LoopbackListener listener_;
  std::thread thread_;
};

class UpdaterFacilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates.reset(); }

  UpdaterFacilityTest() {
    std::string name = (fs::temp_directory_path() / "quillvane-updater-XXXXXX").string();
    root = ::mkdtemp(name.data());
    install_folder = root / "app";
    fs::create_directories(install_folder);
    std::ofstream(install_folder / "quillvane", std::ios::binary) << "the running version";
    fs::permissions(install_folder / "quillvane", fs::perms(0700));
    std::ofstream(install_folder / "notes.txt") << "beside it";
  }
  ~UpdaterFacilityTest() override { fs::remove_all(root); }

  // The service: manifests under /linux/x86_64/0.6.2 (and under /<prefix>/…
  // for further endpoints), files under /files/<name>.
  std::string service_answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    const std::string target = request.target();
    if (target.rfind("/files/", 0) == 0) {
      const auto file = files.find(target.substr(7));
      if (file == files.end()) return http_response(404, "Not Found", {});
      return http_response(200, "OK", {{"Content-Type", "application/octet-stream"}}, file->second);
    }
    const auto answer = manifests.find(target);
    if (answer == manifests.end()) return http_response(404, "Not Found", {});
    return http_response(answer->second.first, answer->second.first == 204 ? "No Content" : "OK",
                         {{"Content-Type", "application/json"}}, answer->second.second);
  }
  void set_manifest(const std::string& path, int status, const std::string& body) {
    std::lock_guard lock(mutex);
    manifests[path] = {status, body};
  }
  void set_file(const std::string& name, const std::string& bytes) {
    std::lock_guard lock(mutex);
    files[name] = bytes;
  }

  std::unique_ptr<runtime::Facility> make_facility(std::vector<std::string> endpoints, const std::string& pubkey,
                                                   runtime::UpdaterLimits limits = fast_limits()) {
    runtime::UpdaterOptions options;
    options.extra_ca_file = certificates->ca_file();
    options.executable_name = "quillvane";
    options.limits = limits;
    options.install_target = [this]() -> runtime::Result<fs::path> { return install_folder / "quillvane"; };
    options.hand_over = [this](const fs::path& installed) -> runtime::Result<void> {
      std::lock_guard lock(mutex);
      handed_over.push_back(installed);
      return runtime::success();
    };
    auto facility = runtime::make_updater_facility(std::move(options));
    auto initialised = facility->init(context, Json{{"endpoints", endpoints}, {"pubkey", pubkey}});
    if (!initialised) throw std::runtime_error(initialised.error().message);
    return facility;
  }

  // Generous for a loaded machine; the stall test shortens the stall time-out.
  static runtime::UpdaterLimits fast_limits() {
    runtime::UpdaterLimits limits;
    limits.connect_timeout = std::chrono::seconds(10);
    limits.stall_timeout = std::chrono::seconds(10);
    limits.max_download_size = 8u << 20;
    return limits;
  }

  static runtime::Reply check(runtime::Facility& facility, const std::string& window = "main") {
    return call(facility, "check", Json::object(), CallOptions{window, {}, nullptr});
  }

  struct Install {
    runtime::Reply reply;
    std::vector<Json> events;
  };
  static Install download_and_install(runtime::Facility& facility, const Json& rid, const std::string& window = "main") {
    auto recorder = std::make_shared<ChannelRecorder>();
    runtime::Reply reply = call(facility, "download_and_install", {{"rid", rid}, {"onEvent", ChannelRecorder::marker()}},
                                CallOptions{window, {}, recorder});
    EXPECT_TRUE(recorder->numbered_in_order());
    return {reply, recorder->messages()};
  }

  // The folder's files with their bytes and modes.
  std::map<std::string, std::pair<std::string, fs::perms>> folder_state() const {
    std::map<std::string, std::pair<std::string, fs::perms>> state;
    for (const auto& entry : fs::directory_iterator(install_folder)) {
      state[entry.path().filename().string()] = {read_file(entry.path()), entry.status().permissions()};
    }
    return state;
  }

  static std::unique_ptr<TestCertificates> certificates;
  fs::path root;
  fs::path install_folder;
  FakeFacilityContext context{fs::temp_directory_path() / "quillvane-updater-context"};
  MinisignTestKey key;
  std::mutex mutex;
  std::map<std::string, std::pair<int, std::string>> manifests;
  std::map<std::string, std::string> files;
  std::vector<fs::path> handed_over;
  HttpTestServer service{certificates->server_context(), [this](const RecordedRequest& r) { return service_answer(r); }};
  const std::string endpoint = service.origin() + "/{{target}}/{{arch}}/{{current_version}}";
  const std::string manifest_path = "/linux/x86_64/0.6.2";
};
std::unique_ptr<TestCertificates> UpdaterFacilityTest::certificates;

TEST_F(UpdaterFacilityTest, RefusesAnEndpointThatIsNotHttps) {
  auto facility = runtime::make_updater_facility({});
  auto initialised =
      facility->init(context, Json{{"endpoints", {"http://127.0.0.1:9/{{target}}"}}, {"pubkey", key.public_key_base64()}});
  ASSERT_FALSE(initialised.ok());
  EXPECT_EQ(initialised.error().message, "The configured updater endpoint must use the `https` protocol.");
}

TEST_F(UpdaterFacilityTest, ChecksManifestsAgainstTheRunningVersion) {
  auto facility = make_facility({endpoint}, key.public_key_base64());
  const std::string file = service.origin() + "/files/app";
  auto platforms = [&](const std::string& version, const std::string& platform = "linux-x86_64") {
    return Json{{"version", version},
                {"notes", "What is new"},
                {"pub_date", "2024-05-01T10:00:00Z"},
                {"platforms", {{platform, {{"url", file}, {"signature", "c2ln"}}}}}}
        .dump();
  };
  // Versions that are no update come with no entry for this platform: it is
  // looked up only for an update.
  // A body that is no JSON fails the check with the JSON reader's own message.
  const std::string json_error = runtime::read_json("<html></html>").error().message;
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string offered;  // the version offered; empty: none
    std::string error;    // the check's failure, when it fails
  };
  const Case cases[] = {
      {"leading v", 200, platforms("v0.7.0"), "0.7.0", ""},
      {"pre-release of a newer release", 200, platforms("0.7.0-beta.1"), "0.7.0-beta.1", ""},
      {"pre-release of the running release", 200, platforms("0.6.2-beta.1", "windows-x86_64"), "", ""},
      {"the running version", 200, platforms("0.6.2", "windows-x86_64"), "", ""},
      {"an older version", 200, platforms("0.6.1", "windows-x86_64"), "", ""},
      {"the running version with build metadata", 200, platforms("0.6.2+1"), "0.6.2+1", ""},
      {"no content", 204, "", "", ""},
      {"server error", 500, "oops", "", "Could not fetch a valid release JSON from the remote"},
      {"not JSON", 200, "<html></html>", "", json_error},
      {"nested 100 000 levels deep", 200,
       R"({"version":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "",
       "JSON nested deeper than 128 levels"},
      {"newer, without this platform", 200, platforms("0.7.0", "windows-x86_64"), "",
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"top-level url and signature", 200,
       Json{{"version", "0.7.0"}, {"url", file}, {"signature", "c2ln"}}.dump(), "0.7.0", ""},
      {"bad pub_date", 200,
       Json{{"version", "0.7.0"}, {"url", file}, {"signature", "c2ln"}, {"pub_date", "1 May"}}.dump(), "",
       "invalid value for `pub_date`: 1 May"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_manifest(manifest_path, c.status, c.body);
    const runtime::Reply reply = check(*facility);
    if (!c.error.empty()) {
      ASSERT_FALSE(reply.ok);
      EXPECT_EQ(reply.error, c.error);
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.error;
    if (c.offered.empty()) {
      EXPECT_EQ(reply.value, (Json{{"rid", nullptr}, {"available", false}, {"currentVersion", ""}, {"version", ""},
                                   {"date", nullptr}, {"body", nullptr}}));
      continue;
    }
    EXPECT_TRUE(reply.value["rid"].is_number_unsigned());
    EXPECT_EQ(reply.value["available"], true);
    EXPECT_EQ(reply.value["currentVersion"], "0.6.2");
    EXPECT_EQ(reply.value["version"], c.offered);
    EXPECT_EQ(reply.value["body"], c.name == "top-level url and signature" ? Json() : Json("What is new"));
    EXPECT_EQ(reply.value["date"], c.name == "top-level url and signature" ? Json() : Json("2024-05-01T10:00:00Z"));
  }

  const RecordedRequest first = service.requests().front();
  EXPECT_EQ(first.request_line(), "GET /linux/x86_64/0.6.2 HTTP/1.1");
  EXPECT_EQ(first.header("accept"), "application/json");
  EXPECT_EQ(first.header("user-agent"), "quillvane-updater/1.0");
}

TEST_F(UpdaterFacilityTest, TriesEndpointsInTurn) {
  const std::string unreachable = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/{{current_version}}";
  const std::string failing = service.origin() + "/failing/{{current_version}}";
  const std::string malformed = service.origin() + "/malformed/{{current_version}}";
  const std::string good = service.origin() + "/good/{{current_version}}";
  set_manifest("/failing/0.6.2", 500, "");
  set_manifest("/malformed/0.6.2", 200, R"({"version":"0.7.0"})");
  set_manifest("/good/0.6.2", 200, R"({"version":"0.8.0","url":"https://127.0.0.1/x","signature":"c2ln"})");

  const runtime::Reply found = check(*make_facility({unreachable, failing, malformed, good}, key.public_key_base64()));
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.value["version"], "0.8.0");

  // Without a good one, a manifest's fault is what the check reports…
  const runtime::Reply remembered = check(*make_facility({failing, malformed, unreachable}, key.public_key_base64()));
  EXPECT_EQ(remembered.error, "the `url` field was not set on the updater response");
  // …and without any manifest, that none could be had.
  const runtime::Reply none = check(*make_facility({unreachable, failing}, key.public_key_base64()));
  EXPECT_EQ(none.error, "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterFacilityTest, InstallsOnlyAGenuinelySignedDownload) {
  auto facility = make_facility({endpoint}, key.public_key_base64());
  const std::string release = new_executable();
  std::string flipped = release;
  flipped[flipped.size() / 2] ^= 0x01;
  const MinisignTestKey other;
  std::string edited_comment = key.signature_file(release);
  edited_comment.replace(edited_comment.find("timestamp:1700000000"), 20, "timestamp:1800000000");
  const std::string not_base64 = "RWQ*not base64*";
  const std::string text_file = "#!/bin/sh\necho not an update\n";

  struct Case {
    std::string name;
    std::string served;     // what the service sends under /files/<name>
    std::string signature;  // what the manifest says
    std::string error;      // empty: installed
  };
  const Case cases[] = {
      {"one flipped byte", flipped, key.signature_base64(release),
       "signature verification failed: the data does not match its signature"},
      {"another key", release, other.signature_base64(release),
       "the signature was made with key " + runtime::minisign::key_id_text(other.key_id()) + ", not with the trusted key " +
           runtime::minisign::key_id_text(key.key_id())},
      {"edited trusted comment", release, MinisignTestKey::base64(edited_comment),
       "signature verification failed: the trusted comment does not match its signature"},
      {"signature not Base64", release, not_base64, "the update signature is not valid Base64: " + not_base64},
      {"signed, but no executable", text_file, key.signature_base64(text_file), "invalid updater binary format"},
      {"valid, legacy", release, key.signature_base64(release, false), ""},
      {"valid, pre-hashed", release, key.signature_base64(release, true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(install_folder / "quillvane");
    std::ofstream(install_folder / "quillvane", std::ios::binary) << "the running version";
    fs::permissions(install_folder / "quillvane", fs::perms(0700));
    handed_over.clear();
    const auto before = folder_state();

    const std::string name = "case" + std::to_string(&c - cases);
    set_file(name, c.served);
    set_manifest(manifest_path, 200,
                 Json{{"version", "0.7.0"},
                      {"platforms",
                       {{"linux-x86_64", {{"url", service.origin() + "/files/" + name}, {"signature", c.signature}}}}}}
                     .dump());
    const runtime::Reply found = check(*facility);
    ASSERT_TRUE(found.ok) << found.error;
    const Install install = download_and_install(*facility, found.value["rid"]);

    // The download is reported whole before anything is checked.
    ASSERT_GE(install.events.size(), 3u);
    EXPECT_EQ(install.events.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", c.served.size()}}}}));
    EXPECT_EQ(install.events.back(), (Json{{"event", "Finished"}}));
    size_t received = 0;
    for (size_t i = 1; i + 1 < install.events.size(); ++i) {
      EXPECT_EQ(install.events[i]["event"], "Progress");
      received += install.events[i]["data"]["chunkLength"].get<size_t>();
    }
    EXPECT_EQ(received, c.served.size());

    if (!c.error.empty()) {
      ASSERT_FALSE(install.reply.ok);
      EXPECT_EQ(install.reply.error, c.error);
      EXPECT_EQ(folder_state(), before);
      EXPECT_TRUE(handed_over.empty());
      continue;
    }
    ASSERT_TRUE(install.reply.ok) << install.reply.error;
    auto after = folder_state();
    EXPECT_EQ(after.size(), before.size());  // nothing left beside it
    EXPECT_EQ(after["quillvane"], std::make_pair(release, fs::perms(0755)));
    EXPECT_EQ(after["notes.txt"], before.at("notes.txt"));
    EXPECT_EQ(handed_over, std::vector<fs::path>{install_folder / "quillvane"});
  }
}

TEST_F(UpdaterFacilityTest, DownloadFailuresChangeNothing) {
  runtime::UpdaterLimits limits = fast_limits();
  limits.max_download_size = 1u << 20;
  auto facility = make_facility({endpoint}, key.public_key_base64(), limits);
  const std::string huge(limits.max_download_size + 1, 'x');
  set_file("huge", huge);
  const auto before = folder_state();

  struct Case {
    std::string file;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"missing", key.signature_base64("x"), "Download request failed with status: 404 Not Found"},
      {"huge", key.signature_base64(huge), "the update download is larger than the limit of 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    set_manifest(manifest_path, 200,
                 Json{{"version", "0.7.0"}, {"url", service.origin() + "/files/" + c.file}, {"signature", c.signature}}.dump());
    const runtime::Reply found = check(*facility);
    ASSERT_TRUE(found.ok) << found.error;
    const Install install = download_and_install(*facility, found.value["rid"]);
    EXPECT_EQ(install.reply.error, c.error);
    for (const Json& event : install.events) EXPECT_NE(event["event"], "Finished");
  }
  // A handle is the asking window's own.
  const runtime::Reply found = check(*facility);
  EXPECT_EQ(download_and_install(*facility, found.value["rid"], "settings").reply.error,
            "no update is kept under the handle " + found.value["rid"].dump());
  EXPECT_EQ(folder_state(), before);
  EXPECT_TRUE(handed_over.empty());
}

TEST_F(UpdaterFacilityTest, StalledServersEndWithATimeOut) {
  runtime::UpdaterLimits limits = fast_limits();
  limits.stall_timeout = std::chrono::seconds(3);
  const auto before = folder_state();
  {
    // Accepts the check's request and never answers.
    StallingServer stalled(certificates->server_context(), "");
    auto facility = make_facility({stalled.origin() + "/{{current_version}}"}, key.public_key_base64(), limits);
    const runtime::Reply reply = check(*facility);
    EXPECT_EQ(reply.error, "Could not fetch a valid release JSON from the remote");
  }
  {
    // Sends the head and a little of the file, then nothing.
    StallingServer stalled(certificates->server_context(),
                           "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
    const std::string url = stalled.origin() + "/files/stalled";
    set_manifest(manifest_path, 200, Json{{"version", "0.7.0"}, {"url", url}, {"signature", "c2ln"}}.dump());
    auto facility = make_facility({endpoint}, key.public_key_base64(), limits);
    const runtime::Reply found = check(*facility);
    ASSERT_TRUE(found.ok) << found.error;
    const Install install = download_and_install(*facility, found.value["rid"]);
    EXPECT_EQ(install.reply.error, "the update request to " + url + " timed out: nothing received for 3 s");
    ASSERT_FALSE(install.events.empty());
    EXPECT_EQ(install.events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", 100000}}}}));
    for (const Json& event : install.events) EXPECT_NE(event["event"], "Finished");
  }
  EXPECT_EQ(folder_state(), before);
  EXPECT_TRUE(handed_over.empty());
}

}  // namespace

// The updater facility against a loopback HTTPS update service with
// throw-away certificates and a key pair made here: the check's request and
// manifests against the running 0.6.2, the endpoint loop, and downloads that
// install only with a genuine signature, leaving the folder untouched
// otherwise; silent, stalled and trickling hosts end at their limits; no
// offer that could not be installed; a download of any size in little
// memory; an install killed half-way cleaned up by the next start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/facilities/updater.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/log.hpp"
#include "runtime/program_files.hpp"
#include "support/fake_facility_context.hpp"
#include "support/http_loopback_peer.hpp"
#include "support/http_test_certificates.hpp"
#include "support/http_test_server.hpp"
#include "support/minisign_test_signer.hpp"
#include "support/test_archives.hpp"
#include "support/unprivileged_child.hpp"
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

// Accepts one connection, reads its request head and plays `script` on it.
class OneConnectionServer {
 public:
  OneConnectionServer(SSL_CTX* tls, std::function<void(LoopbackPeer&, const std::atomic<bool>& stopping)> script)
      : tls_(tls), script_(std::move(script)) {
    thread_ = std::thread([this] {
      auto peer = listener_.accept(tls_);
      if (!peer || !peer->tls_accepted()) return;
      try {
        peer->read_until("\r\n\r\n");
        script_(*peer, stopping_);
      } catch (const std::exception&) {
        // The client went away.
      }
    });
  }
  ~OneConnectionServer() {
    stopping_ = true;
    thread_.join();
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(listener_.port()); }

 private:
  SSL_CTX* tls_;
  std::function<void(LoopbackPeer&, const std::atomic<bool>&)> script_;
  LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sends `head`, then one byte every `interval` until the client goes.
auto trickle(std::string head, std::chrono::milliseconds interval) {
  return [head = std::move(head), interval](LoopbackPeer& peer, const std::atomic<bool>& stopping) {
    peer.write(head);
    while (!stopping) {
      std::this_thread::sleep_for(interval);
      peer.write(" ");
    }
  };
}

// Sends `head` (when any) and then nothing until the client goes.
auto fall_silent(std::string head = {}) {
  return [head = std::move(head)](LoopbackPeer& peer, const std::atomic<bool>&) {
    if (!head.empty()) peer.write(head);
    peer.read_to_end();
  };
}

class UpdaterFacilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates.reset(); }

  UpdaterFacilityTest() {
    std::string name = (fs::temp_directory_path() / "quillvane-updater-XXXXXX").string();
    root = ::mkdtemp(name.data());
    install_folder = root / "app";
    fs::create_directories(install_folder);
    reset_install_folder();
    std::ofstream(install_folder / "notes.txt") << "beside it";
  }
  ~UpdaterFacilityTest() override { fs::remove_all(root); }

  // The service: manifests under /linux/x86_64/0.6.2 (and under /<prefix>/…
  // for further endpoints), files under /files/<name>.
  std::string service_answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex);
    const std::string target = request.target();
    if (const auto moved = redirects.find(target); moved != redirects.end()) {
      return http_response(302, "Found", {{"Location", moved->second}});
    }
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
                                                   runtime::UpdaterLimits limits = fast_limits(),
                                                   const fs::path& target = {}) {
    runtime::UpdaterOptions options;
    options.extra_ca_file = certificates->ca_file();
    options.executable_name = "quillvane";
    options.limits = limits;
    options.install_target = [target = target.empty() ? install_folder / "quillvane" : target]() -> runtime::Result<fs::path> {
      return target;
    };
    options.start_installed = [this](const fs::path& installed) -> runtime::Result<void> {
      std::lock_guard lock(mutex);
      started.push_back(installed);
      return runtime::success();
    };
    auto facility = runtime::make_updater_facility(std::move(options));
    auto initialised = facility->init(context, Json{{"endpoints", endpoints}, {"pubkey", pubkey}});
    if (!initialised) throw std::runtime_error(initialised.error().message);
    return facility;
  }

  // Generous for a loaded machine; the tests of limits shorten them.
  static runtime::UpdaterLimits fast_limits() {
    runtime::UpdaterLimits limits;
    limits.connect_timeout = std::chrono::seconds(10);
    limits.check_timeout = std::chrono::seconds(20);
    limits.download_timeout = std::chrono::seconds(60);
    limits.download_min_speed_time = std::chrono::seconds(10);
    limits.max_download_size = 8u << 20;
    return limits;
  }

  // The running version's file as the tests start it.
  void reset_install_folder() {
    fs::remove(install_folder / "quillvane");
    std::ofstream(install_folder / "quillvane", std::ios::binary) << "the running version";
    fs::permissions(install_folder / "quillvane", fs::perms(0700));
    std::lock_guard lock(mutex);
    started.clear();
  }
  // Whether the facility handed over to the new version and asked this process to end.
  bool handed_over() {
    std::lock_guard lock(mutex);
    return started == std::vector<fs::path>{install_folder / "quillvane"} && context.immediate_exit_codes == std::vector<int>{0};
  }
  bool nothing_handed_over() {
    std::lock_guard lock(mutex);
    return started.empty() && context.immediate_exit_codes.empty();
  }

  // Offers 0.7.0 with its file at `url`.
  void offer(const std::string& url, const std::string& signature = "c2ln") {
    set_manifest(manifest_path, 200, Json{{"version", "0.7.0"}, {"url", url}, {"signature", signature}}.dump());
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
  std::map<std::string, std::string> redirects;  // path -> Location
  std::vector<fs::path> started;  // what start_installed was asked to start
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
  const std::string archived = make_archive(false, {{"README", "read me"}, {"quillvane", release}});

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
      {"valid, in a tar.gz", archived, key.signature_base64(archived), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_install_folder();
    context.immediate_exit_codes.clear();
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
      EXPECT_TRUE(nothing_handed_over());
      continue;
    }
    auto after = folder_state();
    EXPECT_EQ(after.size(), before.size());  // nothing left beside it
    EXPECT_EQ(after["quillvane"], std::make_pair(release, fs::perms(0755)));
    EXPECT_EQ(after["notes.txt"], before.at("notes.txt"));
    // The call is never answered: the process ends through the app's exit path.
    EXPECT_TRUE(handed_over());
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
  EXPECT_TRUE(nothing_handed_over());
}

TEST_F(UpdaterFacilityTest, SilentStalledAndTricklingHostsEndAtTheirLimits) {
  const auto before = folder_state();
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
  runtime::UpdaterLimits limits = fast_limits();
  limits.check_timeout = std::chrono::seconds(3);
  // A check ends at its overall deadline, with the text of a check that got
  // no manifest, however its host behaves.
  for (const bool trickling : {false, true}) {
    SCOPED_TRACE(trickling ? "trickling host" : "silent host");
    OneConnectionServer host(certificates->server_context(),
                             trickling ? std::function(trickle(head, std::chrono::milliseconds(200))) : std::function(fall_silent()));
    auto facility = make_facility({host.origin() + "/{{current_version}}"}, key.public_key_base64(), limits);
    const auto started = std::chrono::steady_clock::now();
    const runtime::Reply reply = check(*facility);
    EXPECT_EQ(reply.error, "Could not fetch a valid release JSON from the remote");
    // curl counts its timeout in whole milliseconds of its own clock and may
    // end the transfer up to one of them before the deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - started, limits.check_timeout - std::chrono::milliseconds(1));
  }

  // A download ends when too little arrives for too long (a host that sends
  // its head and then nothing, or trickles), or when it takes too long as a
  // whole however fast it trickles.
  struct Case {
    std::string name;
    std::chrono::milliseconds interval;  // between single bytes; 0: none after the head
    long min_speed;
    std::string failure;  // what curl's text of the end says
  };
  const Case cases[] = {
      {"head, then nothing", std::chrono::milliseconds(0), 1024, "too slow"},
      {"trickling below the minimum speed", std::chrono::milliseconds(100), 1024, "too slow"},
      {"trickling past the overall limit", std::chrono::milliseconds(100), 1, "timed out"},
  };
  limits.download_min_speed_time = std::chrono::seconds(2);
  limits.download_timeout = std::chrono::seconds(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    limits.download_min_speed = c.min_speed;
    const std::string file_head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    OneConnectionServer host(certificates->server_context(), c.interval.count() == 0
                                                                 ? std::function(fall_silent(file_head))
                                                                 : std::function(trickle(file_head, c.interval)));
    auto facility = make_facility({endpoint}, key.public_key_base64(), limits);
    const std::string url = host.origin() + "/files/slow";
    offer(url);
    const runtime::Reply found = check(*facility);
    ASSERT_TRUE(found.ok) << found.error;
    const Install install = download_and_install(*facility, found.value["rid"]);
    EXPECT_EQ(install.reply.error.rfind("the update request to " + url + " failed: ", 0), 0u) << install.reply.error;
    EXPECT_NE(install.reply.error.find(c.failure), std::string::npos) << install.reply.error;
    for (const Json& event : install.events) EXPECT_NE(event["event"], "Finished");
    EXPECT_EQ(folder_state(), before);
  }
  EXPECT_TRUE(nothing_handed_over());
}

// A body of any size goes to the update file piece by piece: a body without
// Content-Length larger than the cap is refused when it passes the cap, with
// the process's peak memory far below the body's size and a bounded number
// of progress messages.
TEST_F(UpdaterFacilityTest, AHugeBodyWithoutLengthIsRefusedInLittleMemory) {
  const runtime::UpdaterLimits limits;  // the real cap, 512 MiB
  const std::uint64_t body_size = 600u << 20;
  OneConnectionServer host(certificates->server_context(), [body_size](LoopbackPeer& peer, const std::atomic<bool>&) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    const std::string block(1u << 20, 'x');
    for (std::uint64_t sent = 0; sent < body_size; sent += block.size()) peer.write(block);
  });
  auto facility = make_facility({endpoint}, key.public_key_base64(), limits);
  offer(host.origin() + "/files/huge");
  const runtime::Reply found = check(*facility);
  ASSERT_TRUE(found.ok) << found.error;
  const auto before = folder_state();

  // Resets the process's peak resident size (VmHWM) to what it is now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto started = std::chrono::steady_clock::now();
  const Install install = download_and_install(*facility, found.value["rid"]);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::ifstream status("/proc/self/status");
  std::uint64_t peak_kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stoull(line.substr(6));
  }

  EXPECT_EQ(install.reply.error, "the update download is larger than the limit of 536870912 bytes");
  ASSERT_GT(peak_kib, 0u);
  EXPECT_LT(peak_kib, 300u * 1024) << "peak resident size " << peak_kib << " KiB";
  ASSERT_FALSE(install.events.empty());
  EXPECT_EQ(install.events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  std::uint64_t reported = 0;
  for (size_t i = 1; i < install.events.size(); ++i) {
    ASSERT_EQ(install.events[i]["event"], "Progress");
    reported += install.events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_LE(reported, limits.max_download_size);
  EXPECT_GT(reported, limits.max_download_size / 2);
  // At most one report every 100 ms, the first at once.
  EXPECT_LE(install.events.size() - 1, static_cast<size_t>(took.count() / 100 + 1)) << took.count() << " ms";
  std::cout << "600 MiB without Content-Length: peak resident size " << peak_kib / 1024 << " MiB, "
            << install.events.size() << " messages in " << took.count() << " ms\n";
  EXPECT_EQ(folder_state(), before);
}

TEST_F(UpdaterFacilityTest, AnInstallKilledHalfwayIsCleanedUpByTheNextStart) {
  const fs::path target = install_folder / "quillvane";
  const auto before = folder_state();
  // A process writing an update file beside the program, killed midway.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t installer = ::fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    auto file = runtime::UpdateFile::create_beside(target);
    if (!file) ::_exit(2);
    const std::string part(1u << 20, 'x');
    if (::write(file->fd(), part.data(), part.size()) != static_cast<ssize_t>(part.size())) ::_exit(3);
    const std::string path = file->path().string();
    if (::write(pipe_fds[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) ::_exit(4);
    ::close(pipe_fds[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  const std::string abandoned = read_until_closed(pipe_fds[0]);
  ::close(pipe_fds[0]);
  ::kill(installer, SIGKILL);
  int status = 0;
  ::waitpid(installer, &status, 0);
  ASSERT_TRUE(fs::exists(abandoned)) << abandoned;
  // One of a process still running (this one) is its owner's business.
  auto live = runtime::UpdateFile::create_beside(target);
  ASSERT_TRUE(live.ok());

  auto facility = make_facility({endpoint}, key.public_key_base64());  // the next start
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(live->path()));
  auto after = folder_state();
  after.erase(live->path().filename().string());
  EXPECT_EQ(after, before);
}

// Artifacts travel over https only: an offer of a plain http file is no
// offer, and a download redirected to http stops at the redirect. Nothing
// is written either way, and the plain server hears nothing.
TEST_F(UpdaterFacilityTest, HttpArtifactsAndRedirectsToHttpAreRefused) {
  HttpTestServer plain(nullptr, [](const RecordedRequest&) { return http_response(200, "OK", {}, new_executable()); });
  auto facility = make_facility({endpoint}, key.public_key_base64());
  const auto before = folder_state();

  const std::string http_url = plain.origin() + "/files/quillvane";
  offer(http_url);
  EXPECT_EQ(check(*facility).error, "the update's download address must use https: " + http_url);

  const std::string redirecting = service.origin() + "/files/moved";
  {
    std::lock_guard lock(mutex);
    redirects["/files/moved"] = http_url;
  }
  offer(redirecting, key.signature_base64(new_executable()));
  const runtime::Reply found = check(*facility);
  ASSERT_TRUE(found.ok) << found.error;
  const Install install = download_and_install(*facility, found.value["rid"]);
  EXPECT_EQ(install.reply.error,
            "the update request to " + redirecting + " failed: it was redirected to an address that is not https");
  EXPECT_TRUE(install.events.empty());
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_EQ(folder_state(), before);
  EXPECT_TRUE(nothing_handed_over());
}

// No update is offered that could not be installed: without an endpoint,
// without a signing key, or with a program the user may not replace, the
// check sends nothing, answers that there is no update and logs one line
// saying why. Run as an unprivileged user, to whom a folder of mode 0555 is
// closed (root may write anywhere).
TEST_F(UpdaterFacilityTest, NothingIsOfferedThatCouldNotBeInstalled) {
  fs::permissions(root, fs::perms(0755));
  const fs::path writable = root / "writable";
  const fs::path locked = root / "locked";
  const fs::path logs = root / "logs";
  for (const fs::path& folder : {writable, locked, logs}) {
    fs::create_directories(folder);
    std::ofstream(folder / "quillvane") << "the running version";
    fs::permissions(folder, fs::perms(0777));
  }
  fs::permissions(locked, fs::perms(0555));
  offer("https://127.0.0.1/files/quillvane");

  struct Case {
    bool endpoint;
    bool key;
    bool folder_writable;
    std::string log;  // the updater's one line; empty: offered
  };
  const std::string no_key = "no update check: no update signing key is configured, so no update could be verified";
  const std::string no_endpoint = "no update check: no update endpoint is configured";
  const std::string closed = "no update check: this user cannot replace " + (locked / "quillvane").string() +
                             ": the folder " + locked.string() + " cannot be written: Permission denied";
  const Case cases[] = {
      {true, true, true, ""},           {true, true, false, closed},     {true, false, true, no_key},
      {true, false, false, no_key},     {false, true, true, no_endpoint}, {false, true, false, no_endpoint},
      {false, false, true, no_endpoint}, {false, false, false, no_endpoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("endpoint ") + (c.endpoint ? "set" : "empty") + ", key " + (c.key ? "set" : "empty") +
                 ", folder " + (c.folder_writable ? "writable" : "not writable"));
    const size_t requests_before = service.requests().size();
    const fs::path log_file = logs / ("case" + std::to_string(&c - cases) + ".log");
    const std::string outcome = in_unprivileged_child([&] {
      auto file = runtime::LogFile::open(log_file);
      if (!file) return std::string("no log file");
      runtime::LogSettings settings = runtime::new_log_settings();
      runtime::install_logger(std::make_shared<const runtime::Logger>(settings, std::move(*file), false, "quillvane"));
      auto facility = make_facility(c.endpoint ? std::vector<std::string>{endpoint} : std::vector<std::string>{},
                                    c.key ? key.public_key_base64() : "", fast_limits(),
                                    (c.folder_writable ? writable : locked) / "quillvane");
      const runtime::Reply reply = check(*facility);
      std::ifstream log(log_file);
      Json lines = Json::array();
      for (std::string line; std::getline(log, line);) {
        if (line.find("[quillvane_updater]") != std::string::npos) lines.push_back(line.substr(line.find("] ") + 2));
      }
      return Json{{"offered", reply.ok && reply.value["available"] == true}, {"error", reply.error}, {"log", lines}}.dump();
    });
    const Json result = Json::parse(outcome);
    EXPECT_EQ(result["error"], "");
    EXPECT_EQ(result["offered"], c.log.empty());
    EXPECT_EQ(result["log"], c.log.empty() ? Json::array() : Json::array({c.log}));
    EXPECT_EQ(service.requests().size(), requests_before + (c.log.empty() ? 1 : 0));
  }
}
}  // namespace

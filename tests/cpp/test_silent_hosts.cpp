// Hosts that never answer hold nothing but their own transfers: with an
// update check and a page's fetch both waiting on such hosts, and two shared
// workers as on a 2-core machine, a WebSocket echo, a file write and a token
// exchange with a host that does answer all complete while both still wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "config/capability.hpp"
#include "runtime/facilities/fs.hpp"
#include "runtime/facilities/http.hpp"
#include "runtime/facilities/updater.hpp"
#include "runtime/facilities/websocket.hpp"
#include "support/fake_facility_context.hpp"
#include "support/http_loopback_peer.hpp"
#include "support/http_test_certificates.hpp"
#include "support/http_test_server.hpp"
#include "support/minisign_test_signer.hpp"
#include "support/ws_http_invocation.hpp"
#include "support/ws_test_peer.hpp"

namespace {

using runtime::Json;
using namespace test_support;
namespace fs = std::filesystem;

std::string origin_of(const LoopbackListener& listener) { return "https://127.0.0.1:" + std::to_string(listener.port()); }

Json get(const std::string& url) { return {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}}; }

// The scope the built-in capability list gives the main window for `command`.
runtime::ScopeEntries scope_of(const std::string& command, const std::string& api_origin) {
  const runtime::AccessList capability = *quillvane::config::build_access_list(api_origin);
  auto grants = capability.check_command_access(command, "main", "main", "quillvane://localhost/", "quillvane://localhost");
  if (!grants) return {};
  const std::string facility = command.substr(7, command.find('|') - 7);
  return capability.command_scope_entries(*grants, facility);
}

TEST(SilentHosts, HoldNothingButTheirOwnTransfers) {
  const TestCertificates certificates;
  std::string name = (fs::temp_directory_path() / "quillvane-silent-XXXXXX").string();
  const fs::path root = ::mkdtemp(name.data());
  fs::create_directories(root / "config");
  fs::create_directories(root / "app");
  std::ofstream(root / "app" / "quillvane") << "the running version";
  FakeFacilityContext context(root);  // two shared workers

  // Hosts that take the connection and never answer: nothing accepts it.
  LoopbackListener silent_update_host;
  LoopbackListener silent_api;
  const MinisignTestKey key;
  runtime::UpdaterOptions options;
  options.extra_ca_file = certificates.ca_file();
  options.install_target = [&root]() -> runtime::Result<fs::path> { return root / "app" / "quillvane"; };
  options.limits.check_timeout = std::chrono::seconds(60);
  auto updater = runtime::make_updater_facility(options);
  ASSERT_TRUE(updater->init(context, Json{{"endpoints", {origin_of(silent_update_host) + "/{{current_version}}"}},
                                          {"pubkey", key.public_key_base64()}})
                  .ok());
  auto http = runtime::make_http_facility(certificates.ca_file(), std::chrono::seconds(60));
  ASSERT_TRUE(http->init(context, nullptr).ok());
  auto websocket = runtime::make_websocket_facility();
  ASSERT_TRUE(websocket->init(context, nullptr).ok());
  auto files = runtime::make_fs_facility();
  ASSERT_TRUE(files->init(context, nullptr).ok());

  PendingCall check(*updater, "check", Json::object());
  const runtime::Reply silent_rid = call(*http, "fetch", {{"clientConfig", get(origin_of(silent_api) + "/token")}},
                                         CallOptions{"main", scope_of("plugin:http|fetch", origin_of(silent_api)), nullptr});
  ASSERT_TRUE(silent_rid.ok) << silent_rid.error;
  PendingCall silent_fetch(*http, "fetch_send", {{"rid", silent_rid.value}});

  // A WebSocket connection opens, and a text sent through it comes back.
  LoopbackListener ws_host;
  auto messages = std::make_shared<ChannelRecorder>();
  PendingCall connect(*websocket, "connect",
                      {{"url", "ws://127.0.0.1:" + std::to_string(ws_host.port()) + "/"}, {"onMessage", ChannelRecorder::marker()}},
                      CallOptions{"main", {}, messages});
  auto peer = ws_host.accept();
  ASSERT_NE(peer, nullptr);
  peer->write(ws_switching_reply(peer->read_until("\r\n\r\n")));
  const runtime::Reply opened = connect.get();
  ASSERT_TRUE(opened.ok) << opened.error;
  const runtime::Reply sent =
      call(*websocket, "send", {{"id", opened.value}, {"message", {{"type", "Text"}, {"data", "echo me"}}}});
  ASSERT_TRUE(sent.ok) << sent.error;
  const ClientFrame frame = ws_read_client_frame(*peer);
  peer->write(ws_server_frame(1, frame.payload));
  ASSERT_TRUE(messages->wait_for(1));
  EXPECT_EQ(messages->messages().front(), (Json{{"type", "Text"}, {"data", "echo me"}}));

  // A file is written.
  const runtime::Reply written =
      call(*files, "write_text_file",
           {{"path", "config.json"}, {"data", "{}"}, {"options", {{"baseDir", 13}}}},
           CallOptions{"main", scope_of("plugin:fs|write_text_file", "https://api.quillvane.dev"), nullptr});
  ASSERT_TRUE(written.ok) << written.error;

  // A token exchange with a host that answers completes.
  HttpTestServer api(certificates.server_context(),
                     [](const RecordedRequest&) { return http_response(200, "OK", {}, R"({"access_token":"t"})"); });
  const runtime::Reply rid = call(*http, "fetch", {{"clientConfig", get(api.origin() + "/token")}},
                                  CallOptions{"main", scope_of("plugin:http|fetch", api.origin()), nullptr});
  ASSERT_TRUE(rid.ok) << rid.error;
  const runtime::Reply head = call(*http, "fetch_send", {{"rid", rid.value}});
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.value["status"], 200);

  EXPECT_FALSE(check.answered());
  EXPECT_FALSE(silent_fetch.answered());

  // A cancelled fetch ends at once, though its host still says nothing.
  ASSERT_TRUE(call(*http, "fetch_cancel", {{"rid", silent_rid.value}}).ok);
  EXPECT_EQ(silent_fetch.get(std::chrono::seconds(5)).error, "Request canceled");

  updater.reset();
  http.reset();
  websocket.reset();
  files.reset();
  fs::remove_all(root);
}

}  // namespace

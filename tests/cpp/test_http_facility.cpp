// The HTTP facility against loopback HTTP(S) servers written here, with
// throw-away certificates: the exact token request, scope checks before any
// traffic (redirects included), TLS trust, cookies, header rules, resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "runtime/facilities/http.hpp"
#include "support/fake_facility_context.hpp"
#include "support/http_loopback_peer.hpp"
#include "support/http_test_certificates.hpp"
#include "support/http_test_server.hpp"
#include "support/ws_http_invocation.hpp"

namespace {

using runtime::Json;
using namespace test_support;

// Casts through unsigned char so bytes above 127 become 128 to 255 rather than negative numbers.
Json bytes_of(const std::string& text) {
  Json array = Json::array();
  for (char c : text) array.push_back(static_cast<unsigned char>(c));
  return array;
}

// Reverses bytes_of: each JSON number becomes one char.
std::string text_of(const Json& bytes) {
  std::string text;
  for (const Json& byte : bytes) text.push_back(static_cast<char>(byte.get<int>()));
  return text;
}

// A plain 200 reply with the given body.
std::string ok_response(const std::string& body = "ok") { return http_response(200, "OK", {}, body); }

class HttpFacilityTest : public ::testing::Test {
 protected:
  // One set of throw-away certificates serves the whole suite; the static pointer is defined after
  // the class.
  static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates.reset(); }

  // Runs on each test's fresh facility. Tests that replace the facility call init again
  // themselves.
  void SetUp() override { ASSERT_TRUE(facility->init(context, nullptr).ok()); }

  // Scope with one entry naming the allowed origin in the first list and nothing in the second.
  static runtime::ScopeEntries scope_for(const std::string& origin) { return {{Json{{"url", origin}}}, {}}; }

  // fetch: the prepared request's rid, or the failure text.
  runtime::Reply fetch(const Json& client_config, const std::string& allowed_origin, const std::string& window = "main") {
    return call(*facility, "fetch", {{"clientConfig", client_config}}, CallOptions{window, scope_for(allowed_origin), nullptr});
  }
  runtime::Reply with_rid(const std::string& command, const Json& rid, const std::string& window = "main") {
    return call(*facility, command, {{"rid", rid}}, CallOptions{window, {}, nullptr});
  }

  // fetch, fetch_send and fetch_read_body in a row, as the page does.
  struct Exchange {
    runtime::Reply head;
    std::string body;
  };
  // Stops at the first failure. The body is read with the new rid from the send reply, not the
  // fetch rid.
  Exchange exchange(const Json& client_config, const std::string& allowed_origin, const std::string& window = "main") {
    const runtime::Reply rid = fetch(client_config, allowed_origin, window);
    if (!rid.ok) return {rid, {}};
    Exchange result{with_rid("fetch_send", rid.value, window), {}};
    if (result.head.ok) result.body = text_of(with_rid("fetch_read_body", result.head.value["rid"], window).value);
    return result;
  }

  // A GET with no page headers and no body.
  static Json get(const std::string& url) { return {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}}; }

  static std::unique_ptr<TestCertificates> certificates;
  // The fixture is constructed after SetUpTestSuite, so certificates already exists when the
  // facility line below reads its CA file.
  FakeFacilityContext context{std::filesystem::temp_directory_path() / "quillvane-http-test"};
  // Trusts the suite's CA file, so the loopback servers' certificates are accepted.
  std::unique_ptr<runtime::Facility> facility = runtime::make_http_facility(certificates->ca_file());
};
std::unique_ptr<TestCertificates> HttpFacilityTest::certificates;

// A 500 reply is still a successful send that carries its status; only failures to exchange are
// errors. The request head must match exactly. The page's content-type is kept, and accept,
// content-length and user-agent are added; the body {"code":"auth-code"} is 20 bytes, hence
// content-length 20. Response header names come back lowercased, and repeated headers stay
// separate pairs.
TEST_F(HttpFacilityTest, TokenExchangeRequestIsExactAndAnyStatusIsAnswered) {
  HttpTestServer server(certificates->server_context(), [](const RecordedRequest&) {
    return http_response(500, "Oops", {{"Content-Type", "application/json"}, {"X-Twice", "a"}, {"X-Twice", "b"}},
                         R"({"access_token":"token-123"})");
  });
  const std::string body = R"({"code":"auth-code"})";
  const Json config = {{"method", "POST"},
                       {"url", server.origin() + "/token"},
                       {"headers", Json::array({Json::array({"content-type", "text/plain;charset=UTF-8"})})},
                       {"data", bytes_of(body)}};

  const runtime::Reply rid = fetch(config, server.origin());
  ASSERT_TRUE(rid.ok) << rid.error;
  EXPECT_EQ(server.connections(), 0);  // nothing goes out before fetch_send

  const runtime::Reply head = with_rid("fetch_send", rid.value);
  ASSERT_TRUE(head.ok) << head.error;
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest request = server.requests().front();
  EXPECT_EQ(request.head,
            "POST /token HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
            "content-type: text/plain;charset=UTF-8\r\n"
            "accept: */*\r\n"
            "content-length: 20\r\n"
            "user-agent: quillvane-http/1.0\r\n"
            "\r\n");
  EXPECT_EQ(request.body, body);

  EXPECT_EQ(head.value["status"], 500);
  // The reason phrase is the standard one for 500, not the server's "Oops".
  EXPECT_EQ(head.value["statusText"], "Internal Server Error");
  EXPECT_EQ(head.value["url"], server.origin() + "/token");
  const Json headers = head.value["headers"];
  EXPECT_NE(std::find(headers.begin(), headers.end(), Json::array({"content-type", "application/json"})), headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(), Json::array({"x-twice", "a"})), headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(), Json::array({"x-twice", "b"})), headers.end());

  const runtime::Reply bytes = with_rid("fetch_read_body", head.value["rid"]);
  ASSERT_TRUE(bytes.ok) << bytes.error;
  EXPECT_EQ(text_of(bytes.value), R"({"access_token":"token-123"})");
  // The body is handed over once.
  EXPECT_EQ(with_rid("fetch_read_body", head.value["rid"]).error,
            "resource not found for the given rid: " + head.value["rid"].dump());
}

TEST_F(HttpFacilityTest, UrlsOutsideTheScopeAreRefusedBeforeAnyTraffic) {
  HttpTestServer allowed(certificates->server_context(), [](const RecordedRequest&) { return ok_response(); });
  HttpTestServer other(certificates->server_context(), [](const RecordedRequest&) { return ok_response(); });
  const std::string port = std::to_string(allowed.port());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + port + "/token", "url not allowed on the configured scope: http://127.0.0.1:" + port + "/token"},
      {"https://localhost:" + port + "/token", "url not allowed on the configured scope: https://localhost:" + port + "/token"},
      {other.origin() + "/token", "url not allowed on the configured scope: " + other.origin() + "/token"},
      {"HTTPS://127.0.0.1:" + std::to_string(other.port()), "url not allowed on the configured scope: " + other.origin() + "/"},
      {"ftp://127.0.0.1:" + port + "/token", "scheme ftp not supported"},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    const runtime::Reply reply = fetch(get(url), allowed.origin());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, expected);
  }
  EXPECT_EQ(allowed.connections(), 0);
  EXPECT_EQ(other.connections(), 0);
}

// A proxy URL is checked against the same scope, both as "all" and as a per-scheme entry with
// noProxy. A proxy without a scheme is an argument error. Only a prefix is compared because the
// text may continue.
TEST_F(HttpFacilityTest, AProxyOutsideTheScopeIsRefusedBeforeAnyTraffic) {
  HttpTestServer allowed(certificates->server_context(), [](const RecordedRequest&) { return ok_response(); });
  LoopbackListener proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"all", proxy_url}}, "url not allowed on the configured scope: " + proxy_url + "/"},
      {{{"https", {{"url", proxy_url}, {"noProxy", "example.org"}}}}, "url not allowed on the configured scope: " + proxy_url + "/"},
      {{{"all", "127.0.0.1:" + std::to_string(proxy.port())}}, "invalid args `clientConfig` for command `fetch`: the proxy must be an absolute URL"},
  };
  for (const auto& [settings, expected] : cases) {
    SCOPED_TRACE(settings.dump());
    Json config = get(allowed.origin() + "/token");
    config["proxy"] = settings;
    const runtime::Reply reply = fetch(config, allowed.origin());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error.substr(0, expected.size()), expected);
  }
  // Waiting 200 ms with no connection shows no attempt reached the proxy.
  EXPECT_EQ(proxy.accept(nullptr, std::chrono::milliseconds(200)), nullptr);
  EXPECT_EQ(allowed.connections(), 0);
}

// The facility is rebuilt with a 1000 ms request timeout. PendingCall runs fetch_send without
// blocking so the test can accept the connection. Holding peer keeps the connection open, so only
// the timeout can end the exchange, and the error still names the URL.
TEST_F(HttpFacilityTest, ASilentServerEndsTheExchangeWhenTheRequestTimesOut) {
  facility = runtime::make_http_facility(certificates->ca_file(), std::chrono::milliseconds(1000));
  ASSERT_TRUE(facility->init(context, nullptr).ok());
  LoopbackListener silent;  // takes the connection, never answers
  const std::string origin = "https://127.0.0.1:" + std::to_string(silent.port());
  const runtime::Reply rid = fetch(get(origin + "/token"), origin);
  ASSERT_TRUE(rid.ok) << rid.error;
  PendingCall sending(*facility, "fetch_send", {{"rid", rid.value}}, CallOptions{"main", {}, nullptr});
  const auto peer = silent.accept();
  ASSERT_NE(peer, nullptr);
  const runtime::Reply head = sending.get(std::chrono::seconds(10));
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.error.rfind("error sending request for url (" + origin + "/token): ", 0), 0u) << head.error;
}

// A 303 with a relative Location is followed against the same origin with its query kept, and the
// POST becomes a bodiless GET. A 302 to another origin is checked against the scope before
// connecting. With maxRedirections 0, the 302 itself is returned.
TEST_F(HttpFacilityTest, RedirectsAreFollowedOnlyInsideTheScope) {
  HttpTestServer other(certificates->server_context(), [](const RecordedRequest&) { return ok_response("stolen"); });
  HttpTestServer server(certificates->server_context(), [&other](const RecordedRequest& request) {
    if (request.target() == "/token") return http_response(303, "See Other", {{"Location", "/done?x=1"}});
    if (request.target() == "/away") return http_response(302, "Found", {{"Location", other.origin() + "/steal"}});
    return ok_response("done");
  });

  const Json post = {{"method", "POST"}, {"url", server.origin() + "/token"},
                     {"headers", Json::array({Json::array({"content-type", "application/json"})})}, {"data", bytes_of("{}")}};
  const Exchange followed = exchange(post, server.origin());
  ASSERT_TRUE(followed.head.ok) << followed.head.error;
  EXPECT_EQ(followed.head.value["url"], server.origin() + "/done?x=1");
  EXPECT_EQ(followed.body, "done");
  ASSERT_EQ(server.requests().size(), 2u);
  const RecordedRequest second = server.requests()[1];
  EXPECT_EQ(second.request_line(), "GET /done?x=1 HTTP/1.1");  // 303 turns the POST into a GET without body
  EXPECT_EQ(second.header("content-type"), "");
  EXPECT_EQ(second.header("content-length"), "");

  const Exchange refused = exchange(get(server.origin() + "/away"), server.origin());
  EXPECT_FALSE(refused.head.ok);
  EXPECT_EQ(refused.head.error, "url not allowed on the configured scope: " + other.origin() + "/steal");
  EXPECT_EQ(other.connections(), 0);

  // With no redirects allowed, the 3xx itself is the answer.
  Json no_follow = get(server.origin() + "/away");
  no_follow["maxRedirections"] = 0;
  const Exchange unfollowed = exchange(no_follow, server.origin());
  ASSERT_TRUE(unfollowed.head.ok) << unfollowed.head.error;
  EXPECT_EQ(unfollowed.head.value["status"], 302);
  EXPECT_EQ(other.connections(), 0);
}

// Built without the CA file, so the throw-away certificate is not trusted. The handshake fails
// before any HTTP request is read, and the error carries some detail after the URL prefix.
TEST_F(HttpFacilityTest, ACertificateThatIsNotTrustedIsRefused) {
  facility = runtime::make_http_facility();  // the system's trust only
  ASSERT_TRUE(facility->init(context, nullptr).ok());
  HttpTestServer server(certificates->server_context(), [](const RecordedRequest&) { return ok_response(); });
  const Exchange result = exchange(get(server.origin() + "/token"), server.origin());
  EXPECT_FALSE(result.head.ok);
  const std::string prefix = "error sending request for url (" + server.origin() + "/token): ";
  EXPECT_EQ(result.head.error.rfind(prefix, 0), 0u) << result.head.error;
  EXPECT_GT(result.head.error.size(), prefix.size());
  EXPECT_TRUE(server.requests().empty());
}

// Nothing listens on the port, and the failure still names the URL.
TEST_F(HttpFacilityTest, ExchangeFailuresNameTheUrl) {
  const std::string origin = "https://127.0.0.1:" + std::to_string(unused_loopback_port());
  const Exchange result = exchange(get(origin + "/token"), origin);
  EXPECT_FALSE(result.head.ok);
  EXPECT_EQ(result.head.error.rfind("error sending request for url (" + origin + "/token): ", 0), 0u) << result.head.error;
}

// Cookies are shared across windows. The cookie set for "main" is sent with the request from
// "settings", with only name and value in the Cookie header.
TEST_F(HttpFacilityTest, CookiesSetByOneReplyGoWithLaterRequestsOfEitherWindow) {
  HttpTestServer server(certificates->server_context(), [](const RecordedRequest& request) {
    if (request.target() == "/login") return http_response(200, "OK", {{"Set-Cookie", "session=abc; Path=/; Secure; HttpOnly"}});
    return ok_response();
  });
  ASSERT_TRUE(exchange(get(server.origin() + "/login"), server.origin(), "main").head.ok);
  ASSERT_TRUE(exchange(get(server.origin() + "/token"), server.origin(), "settings").head.ok);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].header("cookie"), "");
  EXPECT_EQ(server.requests()[1].header("cookie"), "session=abc");
}

// The exact head shows the header rules. For a repeated name, the last value wins, lowercased.
// Cookie, Origin, Sec-Fetch-Mode, Proxy-Authorization, Host and Content-Length from the page are
// dropped. Host comes from the URL. Accept-Encoding is forced to identity. User-agent, accept,
// range and empty values are kept. A PUT with no data gets content-length 0.
TEST_F(HttpFacilityTest, PageHeadersFollowTheForbiddenNamesAndDefaults) {
  HttpTestServer server(certificates->server_context(), [](const RecordedRequest&) { return ok_response(); });
  const Json headers = Json::array({Json::array({"X-A", "1"}), Json::array({"x-a", "2"}), Json::array({"Cookie", "c=1"}),
                                    Json::array({"Origin", "https://evil.example"}), Json::array({"Sec-Fetch-Mode", "cors"}),
                                    Json::array({"Proxy-Authorization", "p"}), Json::array({"Host", "evil.example"}),
                                    Json::array({"Accept-Encoding", "gzip"}), Json::array({"Content-Length", "99"}),
                                    Json::array({"user-agent", "mine"}), Json::array({"Accept", "text/html"}),
                                    Json::array({"Range", "bytes=0-1"}), Json::array({"x-empty", ""})});
  const Json config = {{"method", "PUT"}, {"url", server.origin() + "/token"}, {"headers", headers}, {"data", nullptr}};
  ASSERT_TRUE(exchange(config, server.origin()).head.ok);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests().front().head,
            "PUT /token HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
            "x-a: 2\r\n"
            "user-agent: mine\r\n"
            "accept: text/html\r\n"
            "range: bytes=0-1\r\n"
            "x-empty:\r\n"
            "content-length: 0\r\n"
            "accept-encoding: identity\r\n"
            "\r\n");

  // A name with a space, or a value containing CR LF, is refused at fetch, before any send.
  EXPECT_EQ(fetch({{"method", "GET"}, {"url", server.origin()}, {"headers", Json::array({Json::array({"a b", "1"})})}},
                  server.origin()).error,
            "invalid HTTP header name");
  EXPECT_EQ(fetch({{"method", "GET"}, {"url", server.origin()}, {"headers", Json::array({Json::array({"a", "1\r\nx: y"})})}},
                  server.origin()).error,
            "failed to parse header value");
}

// statusText comes from the standard table, not the server: 404 gives "Not Found", and 299, which
// has no standard phrase, gives "". A header value that is not UTF-8 makes the send fail.
TEST_F(HttpFacilityTest, ResponseHeadsUseStandardReasonPhrases) {
  HttpTestServer server(certificates->server_context(), [](const RecordedRequest& request) {
    if (request.target() == "/missing") return http_response(404, "Nope", {});
    if (request.target() == "/odd") return http_response(299, "Whatever", {});
    return http_response(200, "OK", {{"X-Bad", "\xff\xfe"}});
  });
  const Exchange missing = exchange(get(server.origin() + "/missing"), server.origin());
  ASSERT_TRUE(missing.head.ok);
  EXPECT_EQ(missing.head.value["statusText"], "Not Found");
  const Exchange odd = exchange(get(server.origin() + "/odd"), server.origin());
  ASSERT_TRUE(odd.head.ok);
  EXPECT_EQ(odd.head.value["status"], 299);
  EXPECT_EQ(odd.head.value["statusText"], "");
  const Exchange bad = exchange(get(server.origin() + "/bad"), server.origin());
  EXPECT_FALSE(bad.head.ok);
  EXPECT_NE(bad.head.error.find("not valid UTF-8"), std::string::npos) << bad.head.error;
}

// Data URLs are answered without a network or scope check; the allowed origin never matches. The
// declared media type becomes the content-type. With no type, the default is
// text/plain;charset=US-ASCII. Percent escapes are decoded, and malformed base64 fails at fetch.
TEST_F(HttpFacilityTest, DataUrlsAreAnsweredLocally) {
  const Exchange text = exchange(get("data:text/plain;base64,aGVsbG8="), "https://nowhere.invalid");
  ASSERT_TRUE(text.head.ok) << text.head.error;
  EXPECT_EQ(text.head.value["status"], 200);
  EXPECT_EQ(text.head.value["statusText"], "OK");
  EXPECT_EQ(text.head.value["headers"], Json::array({Json::array({"content-type", "text/plain"})}));
  EXPECT_EQ(text.head.value["url"], "data:text/plain;base64,aGVsbG8=");
  EXPECT_EQ(text.body, "hello");

  const Exchange plain = exchange(get("data:,a%20b"), "https://nowhere.invalid");
  ASSERT_TRUE(plain.head.ok);
  EXPECT_EQ(plain.head.value["headers"], Json::array({Json::array({"content-type", "text/plain;charset=US-ASCII"})}));
  EXPECT_EQ(plain.body, "a b");
  EXPECT_FALSE(fetch(get("data:;base64,%%%"), "https://nowhere.invalid").ok);
}

// A rid belongs to the window that fetched it; another window gets "not found". Cancelling before
// send makes the send report "Request canceled" with no connection made. A request already in
// flight is cancelled once the server has recorded it, while its handler waits on released.
TEST_F(HttpFacilityTest, ResourcesBelongToTheirWindowAndCanBeCancelled) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpTestServer server(certificates->server_context(), [released](const RecordedRequest& request) {
    if (request.target() == "/slow") released.wait_for(std::chrono::seconds(20));
    return ok_response();
  });

  const runtime::Reply rid = fetch(get(server.origin() + "/token"), server.origin(), "main");
  ASSERT_TRUE(rid.ok);
  EXPECT_EQ(with_rid("fetch_send", rid.value, "settings").error, "resource not found for the given rid: " + rid.value.dump());
  ASSERT_TRUE(with_rid("fetch_cancel", rid.value, "main").ok);
  EXPECT_EQ(with_rid("fetch_send", rid.value, "main").error, "Request canceled");
  EXPECT_EQ(server.connections(), 0);

  // A request already on the network is aborted.
  const runtime::Reply slow = fetch(get(server.origin() + "/slow"), server.origin());
  ASSERT_TRUE(slow.ok);
  PendingCall sending(*facility, "fetch_send", {{"rid", slow.value}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls up to 10 s until the request reaches the server, so the cancel hits a request that is
  // already sent.
  while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(server.requests().size(), 1u);
  ASSERT_TRUE(with_rid("fetch_cancel", slow.value).ok);
  EXPECT_EQ(sending.get().error, "Request canceled");
  // Lets the waiting handler return so the server is not held for up to 20 s.
  release.set_value();

  EXPECT_EQ(with_rid("fetch_cancel", 999999).error, "resource not found for the given rid: 999999");
}

// Outside the fixture, whose SetUp asserts that init succeeds. A CA path with no certificates
// makes init fail.
TEST(HttpFacilityInit, AFileWithoutCertificatesFailsInit) {
  FakeFacilityContext context{std::filesystem::temp_directory_path() / "quillvane-http-test"};
  EXPECT_FALSE(runtime::make_http_facility("/nonexistent/ca.pem")->init(context, nullptr).ok());
}

}  // namespace

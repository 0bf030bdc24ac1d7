// A request as the HTTP facility prepares it from the page's description
// (`fetch_client_config`), before anything goes on the network.
#pragma once

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/invocation.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime::http {

using HeaderPair = std::pair<std::string, std::string>;

// How long one request may take as a whole, redirects and the body
// included, unless its maker sets another limit: a silent or trickling
// server never holds a worker for good.
inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{30000};

// Redirects followed when the page gives no limit.
inline constexpr unsigned kDefaultRedirectLimit = 10;

struct ProxySettings {
  std::string url;
  std::optional<std::pair<std::string, std::string>> basic_auth;  // user name, password
  std::string no_proxy;                                          // curl's list of hosts that bypass it
};

// A response: from the network, or made locally for a data: URL.
struct ResponseData {
  long status = 0;
  std::vector<HeaderPair> headers;  // lower-case names, one pair per value, in reply order
  std::string url;                  // the final URL
  std::string body;
};

struct PreparedRequest {
  std::string method;
  std::string url;                  // the parsed URL's text, without fragment
  std::vector<HeaderPair> headers;  // lower-case names, in the order they go out (Host is added per hop)
  std::optional<std::string> body;
  std::optional<long> connect_timeout_ms;
  std::chrono::milliseconds timeout = kDefaultRequestTimeout;  // for the whole exchange
  std::optional<unsigned> max_redirections;  // 0: no redirect followed
  std::optional<ProxySettings> proxy;        // absent: the system's proxy settings
  ScopeEntries scope;                        // every redirect target is checked against it too
  std::optional<ResponseData> local_response;  // a data: URL's answer
};

// Checks the scheme and the scope and builds the request; fails with the
// texts pages see ("scheme ftp not supported", "url not allowed on the
// configured scope: …"). A request whose page sets no user agent goes out
// as `default_user_agent`.
Result<PreparedRequest> prepare_request(const Json& client_config, const ScopeEntries& scope,
                                        std::string_view default_user_agent);

}  // namespace runtime::http

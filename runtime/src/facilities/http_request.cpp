/*
 * Turns the page's client configuration into a PreparedRequest. Method and URL are checked first,
 * data: URLs are answered locally, and http or https URLs must lie inside the scope. Only then are
 * headers, body, timeouts, redirect limit and proxy gathered. Each helper returns a Result and
 * prepare_request stops at the first failure, so no partly built request is returned. Headers end
 * up lower-cased, merged by name, stripped of names scripts may not set, and completed with
 * defaults.
 */
#include "http_request.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "http_data_url.hpp"
#include "http_header_syntax.hpp"
#include "runtime/arguments.hpp"
#include "runtime/scope.hpp"
#include "runtime/url.hpp"

namespace runtime::http {

namespace {

// Shape errors name the `clientConfig` argument of the `fetch` command; invalid header names,
// values and methods use make_error with their own texts instead.
Error invalid(const std::string& detail) { return invalid_args("clientConfig", "fetch", detail); }

// A key set to null counts as absent, so {"data": null} means no body.
bool present(const Json& object, const char* name) { return object.contains(name) && !object[name].is_null(); }

// Names the Fetch standard keeps scripts from setting.
bool is_forbidden_header_name(const std::string& lower_name) {
  static constexpr std::array<std::string_view, 19> kForbidden = {
      "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
      "connection",     "content-length",  "cookie",                         "date",
      "dnt",            "expect",          "host",                           "origin",
      "referer",        "set-cookie",      "te",                             "trailer",
      "transfer-encoding", "upgrade",      "via"};
  // Any name starting with proxy- or sec- is forbidden in addition to the list, e.g.
  // "sec-fetch-mode".
  if (lower_name.rfind("proxy-", 0) == 0 || lower_name.rfind("sec-", 0) == 0) return true;
  return std::find(kForbidden.begin(), kForbidden.end(), lower_name) != kForbidden.end();
}

bool has_header(const std::vector<HeaderPair>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const HeaderPair& pair) { return pair.first == name; });
}

// Names are lower-cased before merging, so [["X-A","1"],["x-a","2"]] yields the single pair
// ("x-a","2") at the first pair's position. Forbidden names are removed only after merging, so
// they never get through whatever their case. An invalid name or value still fails the whole call,
// even when that name is forbidden.
Result<std::vector<HeaderPair>> page_headers(const Json& config) {
  std::vector<HeaderPair> gathered;
  if (!present(config, "headers")) return gathered;
  const Json& headers = config["headers"];
  if (!headers.is_array()) return invalid("`headers` must be a list of [name, value] text pairs");
  for (const Json& pair : headers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return invalid("`headers` must be a list of [name, value] text pairs");
    }
    const std::string name = pair[0].get<std::string>();
    const std::string value = pair[1].get<std::string>();
    if (!is_valid_header_name(name)) return make_error("invalid HTTP header name");
    if (!is_valid_header_value(value)) return make_error("failed to parse header value");
    // Gathered by name: a later pair of the same name replaces an earlier one.
    const std::string lower = ascii_lower(name);
    auto existing = std::find_if(gathered.begin(), gathered.end(), [&](const HeaderPair& p) { return p.first == lower; });
    if (existing != gathered.end()) {
      existing->second = value;
    } else {
      gathered.emplace_back(lower, value);
    }
  }
  std::erase_if(gathered, [](const HeaderPair& pair) { return is_forbidden_header_name(pair.first); });
  return gathered;
}

// Only null or absent data means no body. Any present body, even an empty one, later gets a
// content-length of its size.
Result<std::optional<std::string>> body_of(const Json& config) {
  if (!present(config, "data")) return std::optional<std::string>();
  auto body = bytes_from_array(config["data"]);
  if (!body) return invalid("`data` must be an array of byte values or null");
  return std::optional<std::string>(std::move(*body));
}

// Accepts unsigned integers and non-negative signed JSON integers; clamping to the request's own
// types happens in prepare_request.
Result<std::optional<std::uint64_t>> optional_count(const Json& config, const char* name) {
  if (!present(config, name)) return std::optional<std::uint64_t>();
  const auto number = json_unsigned(config[name]);
  if (!number) return invalid(std::string("`") + name + "` must be an unsigned integer");
  return number;
}

// A proxy is either a bare URL text or an object. Both forms fill the same ProxySettings; the text
// form gets no auth and an empty no_proxy.
Result<ProxySettings> proxy_entry(const Json& entry) {
  ProxySettings settings;
  if (entry.is_string()) {
    settings.url = entry.get<std::string>();
    return settings;
  }
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) {
    return invalid("a proxy must be a URL text or {url, basicAuth?, noProxy?}");
  }
  settings.url = entry["url"].get<std::string>();
  if (present(entry, "basicAuth")) {
    const Json& auth = entry["basicAuth"];
    if (!auth.is_object() || !auth.contains("username") || !auth["username"].is_string() ||
        !auth.contains("password") || !auth["password"].is_string()) {
      return invalid("`basicAuth` must be {username, password}");
    }
    settings.basic_auth.emplace(auth["username"].get<std::string>(), auth["password"].get<std::string>());
  }
  if (present(entry, "noProxy")) {
    if (!entry["noProxy"].is_string()) return invalid("`noProxy` must be a text");
    settings.no_proxy = entry["noProxy"].get<std::string>();
  }
  return settings;
}

// A proxy is reached like the URL itself, so it must lie inside the scope
// too; the checked, parsed form is what the client is given.
Result<void> check_proxy_scope(ProxySettings& settings, const ScopeEntries& scope) {
  // The proxy's text is replaced by its serialized form, so the scope check and the client see the
  // same normalised URL.
  auto url = parse_url(settings.url);
  if (!url) return invalid("the proxy must be an absolute URL: " + url.error().message);
  settings.url = url->serialize();
  if (!url_in_scope(scope, settings.url)) return make_error("url not allowed on the configured scope: " + settings.url);
  return success();
}

// The proxy that applies to the URL's scheme: its own entry, else `all`.
Result<std::optional<ProxySettings>> proxy_for(const Json& config, const std::string& scheme,
                                               const ScopeEntries& scope) {
  if (!present(config, "proxy")) return std::optional<ProxySettings>();
  const Json& proxy = config["proxy"];
  if (!proxy.is_object()) return invalid("`proxy` must be an object");
  // The scheme's own key is tried before `all`, so {"https": A, "all": B} gives A for an https URL
  // and B for an http one. The first present key decides: an invalid scheme entry fails even when
  // `all` is valid.
  for (const char* key : {scheme.c_str(), "all"}) {
    if (present(proxy, key)) {
      auto entry = proxy_entry(proxy[key]);
      if (!entry) return entry.error();
      if (auto allowed = check_proxy_scope(*entry, scope); !allowed) return allowed.error();
      return std::optional<ProxySettings>(std::move(*entry));
    }
  }
  return std::optional<ProxySettings>();
}

}  // namespace

// Order matters. method and url are checked first, and data: URLs return early without reading
// headers, body or proxy from the config. Scheme and scope are checked before any other field is
// parsed.
Result<PreparedRequest> prepare_request(const Json& config, const ScopeEntries& scope,
                                        std::string_view default_user_agent) {
  if (!config.is_object()) return invalid("expected an object");
  if (!config.contains("method") || !config["method"].is_string()) return invalid("`method` must be a text");
  if (!config.contains("url") || !config["url"].is_string()) return invalid("`url` must be a text");

  auto url = parse_url(config["url"].get<std::string>());
  if (!url) return invalid(url.error().message);
  // The URL that is sent and stored has no fragment, while the scope check below uses the full
  // parsed URL.
  Url without_fragment = *url;
  without_fragment.fragment.reset();

  PreparedRequest request;
  request.method = config["method"].get<std::string>();
  // The method must be a token like a header name, so "GET" passes and "GET X" fails; its case is
  // kept as given.
  if (!is_valid_header_name(request.method)) return make_error("invalid HTTP method");
  request.url = without_fragment.serialize();
  request.scope = scope;

  // A data: URL is answered locally with status 200: its decoded media type becomes the only
  // header and its data the body.
  if (url->scheme == "data") {
    auto decoded = decode_data_url(request.url);
    if (!decoded) return decoded.error();
    ResponseData local;
    local.status = 200;
    local.headers.emplace_back("content-type", decoded->media_type);
    local.url = request.url;
    local.body = std::move(decoded->body);
    request.local_response = std::move(local);
    return request;
  }
  if (url->scheme != "http" && url->scheme != "https") return make_error("scheme " + url->scheme + " not supported");
  if (const std::string parsed = url->serialize(); !url_in_scope(scope, parsed)) {
    return make_error("url not allowed on the configured scope: " + parsed);
  }

  auto headers = page_headers(config);
  if (!headers) return headers.error();
  auto body = body_of(config);
  if (!body) return body.error();
  auto connect_timeout = optional_count(config, "connectTimeout");
  if (!connect_timeout) return connect_timeout.error();
  auto max_redirections = optional_count(config, "maxRedirections");
  if (!max_redirections) return max_redirections.error();
  auto proxy = proxy_for(config, url->scheme, scope);
  if (!proxy) return proxy.error();

  request.headers = std::move(*headers);
  // Defaults are appended after the page's headers and only when the page set none of the same
  // name.
  if (!has_header(request.headers, "accept")) request.headers.emplace_back("accept", "*/*");
  // A body always gets a content-length equal to its byte count. Without a body, only POST and PUT
  // send an explicit 0, and the comparison is case-sensitive, so "post" gets none.
  if (*body) {
    request.headers.emplace_back("content-length", std::to_string((*body)->size()));
  } else if (request.method == "POST" || request.method == "PUT") {
    request.headers.emplace_back("content-length", "0");
  }
  // A range request asks for identity encoding. The page cannot set accept-encoding itself because
  // that name is forbidden, so this pair is never a duplicate.
  if (has_header(request.headers, "range")) request.headers.emplace_back("accept-encoding", "identity");
  if (!has_header(request.headers, "user-agent")) request.headers.emplace_back("user-agent", std::string(default_user_agent));
  request.body = std::move(*body);
  // Values are clamped rather than rejected: a connect timeout above LONG_MAX becomes LONG_MAX,
  // and a maxRedirections of 5000 becomes 1000.
  if (*connect_timeout) request.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(**connect_timeout, LONG_MAX));
  if (*max_redirections) request.max_redirections = static_cast<unsigned>(std::min<std::uint64_t>(**max_redirections, 1000));
  request.proxy = std::move(*proxy);
  return request;
}

}  // namespace runtime::http

#include "http_client.hpp"

#include "runtime/log.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "curl_support.hpp"
#include "http_header_syntax.hpp"
#include "runtime/utf8.hpp"
#include "runtime/scope.hpp"
#include "runtime/url.hpp"

namespace runtime::http {

namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// What one exchange collects while curl runs it.
struct Transfer {
  const std::atomic<bool>* cancelled = nullptr;
  std::string body;
  std::vector<HeaderPair> headers;
  bool header_not_utf8 = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view raw(data, size * count);
  const std::string_view line = trim(raw);
  if (raw.rfind("HTTP/", 0) == 0) {
    transfer.headers.clear();  // a new response head (after 100 Continue, say)
  } else if (!line.empty() && (raw.front() == ' ' || raw.front() == '\t') && !transfer.headers.empty()) {
    transfer.headers.back().second += " " + std::string(line);  // an obsolete folded line
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    const std::string value(trim(line.substr(colon + 1)));
    if (!is_valid_utf8(value)) transfer.header_not_utf8 = true;
    transfer.headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), value);
  }
  return size * count;
}

int check_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

bool same_origin(const Url& a, const Url& b) { return a.scheme == b.scheme && a.host == b.host && a.port == b.port; }

struct Hop {
  ResponseData response;
  std::string redirect_url;  // where a 3xx points, resolved against the request URL
};

}  // namespace

struct HttpClient::Impl {
  CurlGlobal global;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::unique_ptr<CURLSH, ShareDeleter> share;
  std::vector<Certificate> extra_certificates;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->share_locks.at(data).unlock(); }

  Result<Hop> perform(const std::string& url_text, const std::string& method, const std::vector<HeaderPair>& headers,
                      const std::optional<std::string>& body, const PreparedRequest& request,
                      std::chrono::milliseconds time_left, const std::atomic<bool>& cancelled) const {
    if (cancelled.load()) return make_error("Request canceled");
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return make_error("error sending request for url (" + url_text + "): the HTTP client could not start");
    CURL* handle = easy.get();

    // Curl writes Host itself; every other header goes out as prepared, and
    // the two that curl would add on its own are suppressed.
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    auto append = [&header_list](const std::string& line) {
      curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
      if (grown) {
        header_list.release();
        header_list.reset(grown);
      }
      return grown != nullptr;
    };
    bool lines_ok = true;
    for (const auto& [name, value] : headers) {
      lines_ok = lines_ok && append(value.empty() ? name + ";" : name + ": " + value);
    }
    lines_ok = lines_ok && append("Expect:");
    const bool has_content_type =
        std::any_of(headers.begin(), headers.end(), [](const HeaderPair& pair) { return pair.first == "content-type"; });
    if (body && !has_content_type) lines_ok = lines_ok && append("Content-Type:");
    if (!lines_ok) return make_error("error sending request for url (" + url_text + "): out of memory");

    Transfer transfer;
    transfer.cancelled = &cancelled;
    std::array<char, CURL_ERROR_SIZE> error_text{};

    CURLcode setup = CURLE_OK;
    auto set = [&setup, handle](CURLoption option, auto value) {
      if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_URL, url_text.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, each target checked against the scope
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (setup == CURLE_OK) setup = trust_certificates(handle, extra_certificates);
    set(CURLOPT_SHARE, share.get());
    set(CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    if (method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || body) {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (body) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      set(CURLOPT_POSTFIELDS, body->data());
    }
    set(CURLOPT_HTTPHEADER, header_list.get());
    if (request.connect_timeout_ms) set(CURLOPT_CONNECTTIMEOUT_MS, *request.connect_timeout_ms);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(time_left.count(), 1)));
    if (request.proxy) {
      set(CURLOPT_PROXY, request.proxy->url.c_str());
      if (request.proxy->basic_auth) {
        set(CURLOPT_PROXYUSERNAME, request.proxy->basic_auth->first.c_str());
        set(CURLOPT_PROXYPASSWORD, request.proxy->basic_auth->second.c_str());
      }
      if (!request.proxy->no_proxy.empty()) set(CURLOPT_NOPROXY, request.proxy->no_proxy.c_str());
    }
    set(CURLOPT_WRITEFUNCTION, &collect_body);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, &collect_header);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &check_cancelled);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_ERRORBUFFER, error_text.data());
    if (setup != CURLE_OK) {
      return make_error("error sending request for url (" + url_text + "): " + curl_easy_strerror(setup));
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_ABORTED_BY_CALLBACK || cancelled.load()) return make_error("Request canceled");
    if (code != CURLE_OK) {
      const std::string detail = error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code);
      return make_error("error sending request for url (" + url_text + "): " + detail);
    }
    if (transfer.header_not_utf8) {
      return make_error("error reading response for url (" + url_text + "): a header value is not valid UTF-8");
    }

    Hop hop;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &hop.response.status);
    char* redirect = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) hop.redirect_url = redirect;
    hop.response.headers = std::move(transfer.headers);
    hop.response.body = std::move(transfer.body);
    hop.response.url = url_text;
    return hop;
  }
};

Result<std::unique_ptr<HttpClient>> HttpClient::create(const std::filesystem::path& extra_ca_file) {
  auto impl = std::make_unique<Impl>();
  if (impl->global.code != CURLE_OK) return make_error("the HTTP client could not start");
  if (!extra_ca_file.empty()) {
    auto certificates = load_certificates(extra_ca_file);
    if (!certificates) return certificates.error();
    impl->extra_certificates = std::move(*certificates);
  }
  impl->share.reset(curl_share_init());
  if (!impl->share) return make_error("the HTTP client could not start");
  CURLSH* share = impl->share.get();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, impl.get());
  if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return make_error("the HTTP client could not share its cookie store");
  }
  return std::make_unique<HttpClient>(std::move(impl));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<ResponseData> HttpClient::execute(const PreparedRequest& request, const std::atomic<bool>& cancelled) const {
  if (request.local_response) return *request.local_response;

  std::string url = request.url;
  std::string method = request.method;
  std::vector<HeaderPair> headers = request.headers;
  std::optional<std::string> body = request.body;
  const unsigned limit = request.max_redirections.value_or(kDefaultRedirectLimit);
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;

  for (unsigned followed = 0;; ++followed) {
    const auto time_left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (time_left.count() <= 0) {
      return make_error("error sending request for url (" + url + "): the request took longer than " +
                        std::to_string(request.timeout.count()) + " ms");
    }
    // Method and address only: headers and bodies may carry secrets.
    if (passes(LogLevel::Debug, global_max_level())) write_log(LogLevel::Debug, kHttpLogTarget, method + " " + url);
    auto hop = impl_->perform(url, method, headers, body, request, time_left, cancelled);
    if (!hop) {
      if (passes(LogLevel::Warn, global_max_level())) {
        write_log(LogLevel::Warn, kHttpLogTarget, method + " " + url + " failed: " + hop.error().message);
      }
      return hop.error();
    }
    const long status = hop->response.status;
    if (passes(LogLevel::Debug, global_max_level())) {
      write_log(LogLevel::Debug, kHttpLogTarget, method + " " + url + " answered " + std::to_string(status));
    }
    if (limit == 0 || !is_redirect(status) || hop->redirect_url.empty()) return std::move(hop->response);

    const std::string failure = "error following redirect for url (" + url + "): ";
    if (followed >= limit) return make_error(failure + "too many redirects");
    auto next = parse_url(hop->redirect_url);
    if (!next) return make_error(failure + next.error().message);
    next->fragment.reset();
    if (next->scheme != "http" && next->scheme != "https") {
      return make_error(failure + "scheme " + next->scheme + " not supported");
    }
    // A redirect must not lead out of what the page may reach.
    const std::string next_text = next->serialize();
    if (!url_in_scope(request.scope, next_text)) return make_error("url not allowed on the configured scope: " + next_text);

    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
      std::erase_if(headers, [](const HeaderPair& pair) {
        return pair.first == "content-length" || pair.first == "content-type" || pair.first == "content-encoding" ||
               pair.first == "content-language" || pair.first == "content-location";
      });
    }
    if (auto current = parse_url(url); current && !same_origin(*current, *next)) {
      std::erase_if(headers, [](const HeaderPair& pair) { return pair.first == "authorization"; });
    }
    url = next_text;
  }
}

}  // namespace runtime::http

/*
 * Runs HTTP exchanges with libcurl on the client's TransferEngine. send hands each request to an
 * Exchange, which builds one HopTransfer per hop in make_hop and starts it through the
 * Cancellation. hop_ended then delivers the response, fails, or checks the redirect target against
 * the scope, adjusts method, body and headers, and starts the next hop. All hops use one cookie
 * share created lazily by Impl::cookie_share and locked through Impl's mutex array. Each
 * HopTransfer keeps its Exchange alive until the transfer ends, and one deadline covers all hops.
 */
#include "http_client.hpp"

#include "runtime/log.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "curl_support.hpp"
#include "http_header_syntax.hpp"
#include "runtime/utf8.hpp"
#include "runtime/scope.hpp"
#include "runtime/url.hpp"

namespace runtime::http {

namespace {

// 300 and 304 are not followed and come back to the caller as ordinary responses.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Trailing CR and LF are stripped too, since curl passes each header line with its line ending.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// An origin change means any of scheme, host or port differs, so http to https on the same host
// counts as another origin.
bool same_origin(const Url& a, const Url& b) { return a.scheme == b.scheme && a.host == b.host && a.port == b.port; }

}  // namespace

struct HttpClient::Impl {
  // One mutex per curl_lock_data kind lets different kinds of shared data be locked independently.
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  mutable std::mutex share_mutex;
  mutable std::unique_ptr<CURLSH, ShareDeleter> share;  // made with the first exchange
  std::vector<Certificate> extra_certificates;
  // Last, so it ends (and drops its transfers) before what they use.
  mutable TransferEngine engine;

  // The one cookie store of every exchange, made on the first call.
  Result<CURLSH*> cookie_share(const CurlLibrary& curl) const;

  // The access kind is ignored, so shared and exclusive requests both take the same exclusive
  // mutex.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<const Impl*>(user)->share_locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<const Impl*>(user)->share_locks.at(data).unlock();
  }
};

Result<CURLSH*> HttpClient::Impl::cookie_share(const CurlLibrary& curl) const {
  // Holding share_mutex across creation makes concurrent first exchanges build only one share.
  std::lock_guard lock(share_mutex);
  if (share) return share.get();
  std::unique_ptr<CURLSH, ShareDeleter> made(curl.share_init(), ShareDeleter{&curl});
  if (!made) return make_error("the HTTP client could not start");
  CURLSH* handle = made.get();
  // curl's user pointer is non-const; the callbacks only touch the mutable share_locks.
  void* self = const_cast<Impl*>(this);
  curl.share_setopt(handle, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl.share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl.share_setopt(handle, CURLSHOPT_USERDATA, self);
  if (curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    return make_error("the HTTP client could not share its cookie store");
  }
  // The share is stored only after setup succeeded, so a failed attempt is freed by its deleter
  // and the next call tries again.
  share = std::move(made);
  return handle;
}

namespace {

class HopTransfer;

// One request with its redirects: each hop is a transfer of its own, started
// when the one before it has ended.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // Members initialize in declaration order, so url_, method_, headers_ and body_ copy the request
  // before request_ takes it by move; these copies change with redirects while request_ keeps the
  // rest, and the deadline is fixed here for the whole exchange.
  Exchange(const HttpClient::Impl& client, PreparedRequest request, std::shared_ptr<Cancellation> cancellation,
           HttpClient::Done done)
      : client_(client),
        url_(request.url),
        method_(request.method),
        headers_(request.headers),
        body_(request.body),
        deadline_(std::chrono::steady_clock::now() + request.timeout),
        request_(std::move(request)),
        cancellation_(std::move(cancellation)),
        done_(std::move(done)) {}

  void start_hop();
  void hop_ended(CURLcode code, HopTransfer& hop);

 private:
  Result<std::unique_ptr<HopTransfer>> make_hop(std::chrono::milliseconds time_left);
  // Only failures are logged here; the success path in hop_ended calls done_ directly.
  void finish(Result<ResponseData> result) {
    if (!result && passes(LogLevel::Warn, global_max_level())) {
      write_log(LogLevel::Warn, kHttpLogTarget, method_ + " " + url_ + " failed: " + result.error().message);
    }
    done_(std::move(result));
  }

  const HttpClient::Impl& client_;
  std::string url_;
  std::string method_;
  std::vector<HeaderPair> headers_;
  std::optional<std::string> body_;
  std::chrono::steady_clock::time_point deadline_;
  PreparedRequest request_;
  std::shared_ptr<Cancellation> cancellation_;
  HttpClient::Done done_;
  // Redirects taken so far, compared with the request's limit.
  unsigned followed_ = 0;
};

// What one hop collects while curl runs it.
class HopTransfer final : public Transfer {
 public:
  // easy_init may return null; make_hop checks easy() before using it.
  HopTransfer(std::shared_ptr<Exchange> exchange, const CurlLibrary& library)
      : curl(library), exchange_(std::move(exchange)), easy_(library.easy_init(), EasyDeleter{&library}) {}

  CURL* easy() const override { return easy_.get(); }
  // The stored shared_ptr keeps the Exchange alive until curl reports the end of this hop.
  void ended(CURLcode code) override { exchange_->hop_ended(code, *this); }

  const CurlLibrary& curl;
  std::unique_ptr<curl_slist, ListDeleter> header_list{nullptr, ListDeleter{&curl}};
  std::string body;
  std::vector<HeaderPair> headers;
  bool header_not_utf8 = false;
  // Zero-filled, so an empty first byte later means curl wrote no detail of its own.
  std::array<char, CURL_ERROR_SIZE> error_text{};

 private:
  std::shared_ptr<Exchange> exchange_;
  // Declared last, the easy handle is destroyed first, before the header list and error buffer it
  // points at.
  std::unique_ptr<CURL, EasyDeleter> easy_;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<HopTransfer*>(user)->body.append(data, size * count);
  // Returning the full count is required; any other value makes curl abort the transfer.
  return size * count;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<HopTransfer*>(user);
  const std::string_view raw(data, size * count);
  const std::string_view line = trim(raw);
  if (raw.rfind("HTTP/", 0) == 0) {
    // rfind with position 0 tests for the "HTTP/" prefix; only the last response head's headers
    // are kept.
    hop.headers.clear();  // a new response head (after 100 Continue, say)
  } else if (!line.empty() && (raw.front() == ' ' || raw.front() == '\t') && !hop.headers.empty()) {
    hop.headers.back().second += " " + std::string(line);  // an obsolete folded line
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    const std::string value(trim(line.substr(colon + 1)));
    // A non-UTF-8 value is still stored, but the flag makes hop_ended fail the whole response.
    if (!is_valid_utf8(value)) hop.header_not_utf8 = true;
    // Names are lowercased so later comparisons with "content-type" or "authorization" match
    // whatever case the server used.
    hop.headers.emplace_back(ascii_lower(trim(line.substr(0, colon))), value);
  }
  return size * count;
}

Result<std::unique_ptr<HopTransfer>> Exchange::make_hop(std::chrono::milliseconds time_left) {
  const std::string failure = "error sending request for url (" + url_ + "): ";
  auto library = client_.engine.curl();
  if (!library) return make_error(failure + "the HTTP client could not start: " + library.error().message);
  const CurlLibrary& curl = **library;
  auto share = client_.cookie_share(curl);
  if (!share) return make_error(failure + share.error().message);
  auto hop = std::make_unique<HopTransfer>(shared_from_this(), curl);
  CURL* handle = hop->easy();
  if (handle == nullptr) return make_error(failure + "the HTTP client could not start");

  // Curl writes Host itself; every other header goes out as prepared, and
  // the two that curl would add on its own are suppressed.
  auto append = [&hop, &curl](const std::string& line) { return append_line(curl, hop->header_list, line); };
  bool lines_ok = true;
  // For curl, "name;" sends a header with an empty value, while "name:" would remove it.
  for (const auto& [name, value] : headers_) lines_ok = lines_ok && append(value.empty() ? name + ";" : name + ": " + value);
  // An empty "Expect:" stops curl from adding "Expect: 100-continue" before a body.
  lines_ok = lines_ok && append("Expect:");
  const bool has_content_type =
      std::any_of(headers_.begin(), headers_.end(), [](const HeaderPair& pair) { return pair.first == "content-type"; });
  // An empty "Content-Type:" removes the form type curl would add for post fields.
  if (body_ && !has_content_type) lines_ok = lines_ok && append("Content-Type:");
  if (!lines_ok) return make_error(failure + "out of memory");

  CURLcode setup = CURLE_OK;
  // After the first failing option no further option is set, and that first code is reported at
  // the end.
  auto set = [&setup, &curl, handle](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl.easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, url_.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, each target checked against the scope
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (setup == CURLE_OK) setup = trust_certificates(curl, handle, client_.extra_certificates);
  set(CURLOPT_SHARE, *share);
  set(CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
  // HEAD is done with NOBODY; a GET with a body needs the custom verb because post fields alone
  // turn the request into a POST.
  if (method_ == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method_ != "GET" || body_) {
    set(CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  // The size is set first so COPYPOSTFIELDS copies exactly that many bytes, zero bytes included.
  if (body_) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_->size()));
    set(CURLOPT_COPYPOSTFIELDS, body_->data());
  }
  set(CURLOPT_HTTPHEADER, hop->header_list.get());
  // Each hop gets only what remains of the deadline, at least 1 ms because 0 would mean no limit
  // to curl.
  if (request_.connect_timeout_ms) set(CURLOPT_CONNECTTIMEOUT_MS, *request_.connect_timeout_ms);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(time_left.count(), 1)));
  if (request_.proxy) {
    set(CURLOPT_PROXY, request_.proxy->url.c_str());
    if (request_.proxy->basic_auth) {
      set(CURLOPT_PROXYUSERNAME, request_.proxy->basic_auth->first.c_str());
      set(CURLOPT_PROXYPASSWORD, request_.proxy->basic_auth->second.c_str());
    }
    if (!request_.proxy->no_proxy.empty()) set(CURLOPT_NOPROXY, request_.proxy->no_proxy.c_str());
  }
  set(CURLOPT_WRITEFUNCTION, &collect_body);
  set(CURLOPT_WRITEDATA, hop.get());
  set(CURLOPT_HEADERFUNCTION, &collect_header);
  set(CURLOPT_HEADERDATA, hop.get());
  set(CURLOPT_ERRORBUFFER, hop->error_text.data());
  if (setup != CURLE_OK) return make_error(failure + curl.easy_strerror(setup));
  return hop;
}

void Exchange::start_hop() {
  const auto time_left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  // The deadline is checked before every hop, so a long chain of redirects ends with the timeout
  // message.
  if (time_left.count() <= 0) {
    return finish(make_error("error sending request for url (" + url_ + "): the request took longer than " +
                             std::to_string(request_.timeout.count()) + " ms"));
  }
  if (cancellation_->cancelled()) return finish(make_error("Request canceled"));
  auto hop = make_hop(time_left);
  if (!hop) return finish(hop.error());
  // Method and address only: headers and bodies may carry secrets.
  if (passes(LogLevel::Debug, global_max_level())) write_log(LogLevel::Debug, kHttpLogTarget, method_ + " " + url_);
  // A start refused by the Cancellation is reported as a cancellation.
  if (!cancellation_->start(client_.engine, std::move(*hop))) finish(make_error("Request canceled"));
}

void Exchange::hop_ended(CURLcode code, HopTransfer& hop) {
  // An abort from a callback and a cancellation seen after the hop ended both yield "Request
  // canceled".
  if (code == CURLE_ABORTED_BY_CALLBACK || cancellation_->cancelled()) return finish(make_error("Request canceled"));
  if (code != CURLE_OK) {
    // curl's own error buffer is preferred; its generic text for the code is used when the buffer
    // stayed empty.
    const std::string detail = hop.error_text[0] != '\0' ? hop.error_text.data() : hop.curl.easy_strerror(code);
    return finish(make_error("error sending request for url (" + url_ + "): " + detail));
  }
  if (hop.header_not_utf8) {
    return finish(make_error("error reading response for url (" + url_ + "): a header value is not valid UTF-8"));
  }
  ResponseData response;
  hop.curl.easy_getinfo(hop.easy(), CURLINFO_RESPONSE_CODE, &response.status);
  std::string redirect_url;
  char* redirect = nullptr;
  // curl resolves the Location header against the current URL even though it follows nothing
  // itself.
  if (hop.curl.easy_getinfo(hop.easy(), CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
    redirect_url = redirect;
  }
  response.headers = std::move(hop.headers);
  response.body = std::move(hop.body);
  response.url = url_;

  const long status = response.status;
  if (passes(LogLevel::Debug, global_max_level())) {
    write_log(LogLevel::Debug, kHttpLogTarget, method_ + " " + url_ + " answered " + std::to_string(status));
  }
  const unsigned limit = request_.max_redirections.value_or(kDefaultRedirectLimit);
  // A limit of 0 hands the redirect response itself to the caller, as does a redirect status
  // without a Location.
  if (limit == 0 || !is_redirect(status) || redirect_url.empty()) return done_(std::move(response));

  const std::string failure = "error following redirect for url (" + url_ + "): ";
  // With a limit of 2, the third redirect fails here because followed_ is already 2.
  if (followed_ >= limit) return finish(make_error(failure + "too many redirects"));
  auto next = parse_url(redirect_url);
  if (!next) return finish(make_error(failure + next.error().message));
  next->fragment.reset();
  if (next->scheme != "http" && next->scheme != "https") {
    return finish(make_error(failure + "scheme " + next->scheme + " not supported"));
  }
  // A redirect must not lead out of what the page may reach.
  const std::string next_text = next->serialize();
  if (!url_in_scope(request_.scope, next_text)) {
    return finish(make_error("url not allowed on the configured scope: " + next_text));
  }

  // A 303 turns everything but HEAD into a body-less GET, while 301 and 302 do so only for POST;
  // the headers describing the dropped body go too.
  if ((status == 303 && method_ != "HEAD") || ((status == 301 || status == 302) && method_ == "POST")) {
    method_ = "GET";
    body_.reset();
    std::erase_if(headers_, [](const HeaderPair& pair) {
      return pair.first == "content-length" || pair.first == "content-type" || pair.first == "content-encoding" ||
             pair.first == "content-language" || pair.first == "content-location";
    });
  }
  // Authorization is dropped on a change of origin; when the current URL does not parse, the
  // headers stay as they are.
  if (auto current = parse_url(url_); current && !same_origin(*current, *next)) {
    std::erase_if(headers_, [](const HeaderPair& pair) { return pair.first == "authorization"; });
  }
  url_ = next_text;
  ++followed_;
  // The ended hop still holds this Exchange, and the new hop takes its own reference before that
  // one is released.
  start_hop();
}

}  // namespace

Result<std::unique_ptr<HttpClient>> HttpClient::create(const std::filesystem::path& extra_ca_file) {
  auto impl = std::make_unique<Impl>();
  if (!extra_ca_file.empty()) {
    auto certificates = load_certificates(extra_ca_file);
    // A given file with no readable certificate makes creation fail instead of running without the
    // extra trust.
    if (!certificates) return certificates.error();
    impl->extra_certificates = std::move(*certificates);
  }
  return std::make_unique<HttpClient>(std::move(impl));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

void HttpClient::send(PreparedRequest request, std::shared_ptr<Cancellation> cancellation, Done done) const {
  // A prepared local response is answered synchronously, before send returns, and no transfer is
  // started.
  if (request.local_response) return done(*request.local_response);
  // Only the hops hold the Exchange, so when start_hop fails before any hop starts, it is freed as
  // send returns.
  std::make_shared<Exchange>(*impl_, std::move(request), std::move(cancellation), std::move(done))->start_hop();
}

}  // namespace runtime::http

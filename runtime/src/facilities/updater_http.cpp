/*
 * Implements `UpdateHttp`. Each `get` builds a `GetTransfer` that owns a curl easy handle set up
 * for https only, verified TLS and the request's limits, and hands it to the `TransferEngine`,
 * which runs it. The write callback `on_body` sees each piece of the body: it refuses non-2xx
 * statuses and oversized bodies, then buffers the body or passes it to the request's `on_body`.
 * The flags it leaves let `outcome`, reached through `ended`, turn curl's code into the single
 * result given to `done`. A set-up failure goes the same way, through `ended(CURLE_FAILED_INIT)`.
 */
#include "updater_http.hpp"

#include <array>

#include "curl_support.hpp"
#include "runtime/log.hpp"
#include "transfer_engine.hpp"

namespace runtime::update {

namespace {


// Inclusive range: 204 counts as success, 300 does not.
bool successful(long status) { return status >= 200 && status <= 299; }

// One GET while curl runs it.
class GetTransfer final : public http::Transfer {
 public:
  // `easy_init` may return null; `configure` reports that. `curl_` is declared before `easy_` and
  // `headers_`, whose deleters use it.
  GetTransfer(const http::CurlLibrary& curl, GetRequest request, UpdateHttp::Done done)
      : curl_(curl), request_(std::move(request)), done_(std::move(done)), easy_(curl.easy_init(), {&curl}) {}

  CURL* easy() const override { return easy_.get(); }
  void ended(CURLcode code) override { done_(outcome(code)); }

  // Sets the easy handle up; a failure is what the transfer ends with.
  bool set_up(const std::vector<http::Certificate>& extra_certificates, const std::string& user_agent);

 private:
  static size_t on_body(char* data, size_t size, size_t count, void* user);
  Result<void> configure(const std::vector<http::Certificate>& extra_certificates, const std::string& user_agent);
  Result<GetResponse> outcome(CURLcode code);

  const http::CurlLibrary& curl_;
  GetRequest request_;
  UpdateHttp::Done done_;
  std::unique_ptr<CURL, http::EasyDeleter> easy_;
  std::unique_ptr<curl_slist, http::ListDeleter> headers_{nullptr, {&curl_}};
  std::array<char, CURL_ERROR_SIZE> error_text_{};
  std::string body_;
  std::uint64_t received_ = 0;
  bool refused_status_ = false;  // a non-2xx head: the body is not read
  bool too_large_ = false;
  std::optional<Error> failure_;  // what ended the transfer besides curl (`on_body`, the set-up)
};

// The status is read on each piece because the body only starts after the head. Returning
// `CURL_WRITEFUNC_ERROR` makes curl end the transfer with a write error; the flags set here tell
// `outcome` why.
size_t GetTransfer::on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<GetTransfer*>(user);
  const size_t length = size * count;
  long status = 0;
  transfer.curl_.easy_getinfo(transfer.easy(), CURLINFO_RESPONSE_CODE, &status);
  if (!successful(status)) {
    transfer.refused_status_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  curl_off_t announced = -1;
  transfer.curl_.easy_getinfo(transfer.easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t cap = transfer.request_.limits.max_body_size;
  // An announced length over the cap refuses the first piece before anything is kept; otherwise
  // the running total decides. With a cap of 1000 and 900 bytes received, a 200-byte piece makes
  // 1100 and is refused whole. A cap of 0 refuses any non-empty body. A length of 0 or -1
  // (unknown) skips the first test.
  if ((announced > 0 && static_cast<std::uint64_t>(announced) > cap) || transfer.received_ + length > cap) {
    transfer.too_large_ = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.received_ += length;
  if (!transfer.request_.on_body) {
    transfer.body_.append(data, length);
    return length;
  }
  // curl gives -1 when no Content-Length came; that becomes no length, while an announced 0 is
  // passed as 0.
  const auto content_length = announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt;
  if (auto taken = transfer.request_.on_body(std::string_view(data, length), content_length); !taken) {
    transfer.failure_ = taken.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Keeps the error so that `outcome` returns it when `get` ends the transfer with
// `CURLE_FAILED_INIT`.
bool GetTransfer::set_up(const std::vector<http::Certificate>& extra_certificates, const std::string& user_agent) {
  auto ready = configure(extra_certificates, user_agent);
  if (!ready) failure_ = ready.error();
  return ready.ok();
}

Result<void> GetTransfer::configure(const std::vector<http::Certificate>& extra_certificates,
                                    const std::string& user_agent) {
  const std::string failure = "the update request to " + request_.url + " failed: ";
  CURL* handle = easy_.get();
  if (handle == nullptr) return make_error(failure + "the HTTP client could not start");
  // Both lines go into the one list that `CURLOPT_HTTPHEADER` points at; `headers_` owns it for
  // the life of the transfer.
  for (const std::string& line : {"Accept: " + request_.accept, "User-Agent: " + user_agent}) {
    if (!http::append_line(curl_, headers_, line)) return make_error(failure + "out of memory");
  }
  // The total timeout is raised to at least 1 ms because curl reads 0 as no limit. Redirects are
  // followed, at most 10, and only to https.
  const TransferLimits& limits = request_.limits;
  CURLcode setup = CURLE_OK;
  // After the first failing option, later ones are skipped and that first code is what gets
  // reported.
  auto set = [this, &setup, handle](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_.easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_HTTPHEADER, headers_.get());
  set(CURLOPT_BUFFERSIZE, 256L * 1024);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(limits.total_timeout.count(), 1)));
  // The speed rule is set only for a positive `min_speed`, so the default 0 leaves curl without
  // one.
  if (limits.min_speed > 0) {
    set(CURLOPT_LOW_SPEED_LIMIT, limits.min_speed);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.min_speed_time.count()));
  }
  set(CURLOPT_WRITEFUNCTION, &GetTransfer::on_body);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_ERRORBUFFER, error_text_.data());
  // Runs only if every option was set, and its code goes through the same error path.
  if (setup == CURLE_OK) setup = http::trust_certificates(curl_, handle, extra_certificates);
  if (setup != CURLE_OK) return make_error(failure + curl_.easy_strerror(setup));
  return success();
}

// The flags are read before curl's code because a refused piece always ends with a write error.
// For a 404, `on_body` refuses, `refused_status_` is set and the result is a response with status
// 404 and an empty body, not an error. A non-2xx response with no body never reaches `on_body`,
// ends with `CURLE_OK`, and likewise keeps no body.
Result<GetResponse> GetTransfer::outcome(CURLcode code) {
  GetResponse response;
  curl_.easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response.status);
  if (too_large_) {
    return make_error("the update download is larger than the limit of " +
                      std::to_string(request_.limits.max_body_size) + " bytes");
  }
  if (failure_) return *failure_;
  if (code == CURLE_OK || refused_status_) {
    if (successful(response.status)) response.body = std::move(body_);
    return response;
  }
  std::string reason = "the update request to " + request_.url + " failed: ";
  // The https-only protocol options make curl give this code when a redirect leads elsewhere.
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    reason += "it was redirected to an address that is not https";
  } else {
    // curl's error buffer is preferred when it holds text, since it is more specific than the
    // generic string for the code.
    reason += error_text_[0] != '\0' ? error_text_.data() : curl_.easy_strerror(code);
  }
  write_log(LogLevel::Warn, kUpdaterLogTarget, reason);
  return make_error(reason);
}

}  // namespace

// The certificates are loaded once in `create` and handed to every transfer.
struct UpdateHttp::Impl {
  std::vector<http::Certificate> extra_certificates;
  std::string user_agent;
  // Last, so it ends (and drops its transfers) before what they use.
  mutable http::TransferEngine engine;
};

// An empty path means only the system's trust is used.
Result<std::unique_ptr<UpdateHttp>> UpdateHttp::create(const std::filesystem::path& extra_ca_file,
                                                       std::string user_agent) {
  auto impl = std::make_unique<Impl>();
  impl->user_agent = std::move(user_agent);
  if (!extra_ca_file.empty()) {
    auto certificates = http::load_certificates(extra_ca_file);
    if (!certificates) return certificates.error();
    impl->extra_certificates = std::move(*certificates);
  }
  return std::make_unique<UpdateHttp>(std::move(impl));
}

UpdateHttp::UpdateHttp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UpdateHttp::~UpdateHttp() = default;

void UpdateHttp::get(GetRequest request, Done done) const {
  // The URL is copied before `request` is moved into the transfer, for the log lines that follow.
  const std::string url = request.url;
  auto curl = impl_->engine.curl();
  // On this path and on a set-up failure, `done` runs on the calling thread before `get` returns,
  // not on the transfer thread.
  if (!curl) {
    const std::string reason = "the update request to " + url + " failed: the HTTP client could not start: " +
                               curl.error().message;
    write_log(LogLevel::Warn, kUpdaterLogTarget, reason);
    return done(make_error(reason));
  }
  auto transfer = std::make_unique<GetTransfer>(**curl, std::move(request), std::move(done));
  if (!transfer->set_up(impl_->extra_certificates, impl_->user_agent)) return transfer->ended(CURLE_FAILED_INIT);
  // The level is tested first, so the string is built only when Debug records pass.
  if (passes(LogLevel::Debug, global_max_level())) write_log(LogLevel::Debug, kHttpLogTarget, "GET " + url);
  // The engine takes ownership; the transfer lives until it ends or the engine drops it.
  impl_->engine.add(std::move(transfer));
}

}  // namespace runtime::update

#include "updater_http.hpp"

#include <array>
#include <chrono>

#include "curl_support.hpp"
#include "runtime/log.hpp"

namespace runtime::update {

namespace {

constexpr std::string_view kLogTarget = "quillvane_updater";

// What one transfer collects while curl runs it.
struct Transfer {
  CURL* easy = nullptr;
  const GetRequest* request = nullptr;
  std::string body;
  bool refused_status = false;  // a non-2xx head: the body is not read
  bool too_large = false;
  bool stalled = false;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t last_received = 0;
};

bool successful(long status) { return status >= 200 && status <= 299; }

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (!successful(status)) {
    transfer.refused_status = true;
    return CURL_WRITEFUNC_ERROR;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t cap = transfer.request->limits.max_body_size;
  if ((announced > 0 && static_cast<std::uint64_t>(announced) > cap) || transfer.body.size() + length > cap) {
    transfer.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body.append(data, length);
  if (transfer.request->on_chunk) {
    transfer.request->on_chunk(std::string_view(data, length),
                               announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
  }
  return length;
}

// Header lines count as activity as much as body bytes do.
size_t on_header(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_activity = std::chrono::steady_clock::now();
  return size * count;
}

// Called about once a second even while nothing arrives: ends a transfer
// that has received nothing for the stall time-out.
int watch_for_stall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (received != transfer.last_received) {
    transfer.last_received = received;
    transfer.last_activity = now;
    return 0;
  }
  if (now - transfer.last_activity >= transfer.request->limits.stall_timeout) {
    transfer.stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

struct UpdateHttp::Impl {
  http::CurlGlobal global;
  std::vector<http::Certificate> extra_certificates;
};

Result<std::unique_ptr<UpdateHttp>> UpdateHttp::create(const std::filesystem::path& extra_ca_file) {
  auto impl = std::make_unique<Impl>();
  if (impl->global.code != CURLE_OK) return make_error("the HTTP client could not start");
  if (!extra_ca_file.empty()) {
    auto certificates = http::load_certificates(extra_ca_file);
    if (!certificates) return certificates.error();
    impl->extra_certificates = std::move(*certificates);
  }
  return std::make_unique<UpdateHttp>(std::move(impl));
}

UpdateHttp::UpdateHttp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UpdateHttp::~UpdateHttp() = default;

Result<GetResponse> UpdateHttp::get(const GetRequest& request) const {
  const std::string failure = "the update request to " + request.url + " failed: ";
  std::unique_ptr<CURL, http::EasyDeleter> easy(curl_easy_init());
  if (!easy) return make_error(failure + "the HTTP client could not start");
  CURL* handle = easy.get();

  std::unique_ptr<curl_slist, http::ListDeleter> headers;
  for (const std::string& line : {"Accept: " + request.accept, std::string("User-Agent: ") + kUpdaterUserAgent}) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return make_error(failure + "out of memory");
    headers.release();
    headers.reset(grown);
  }

  Transfer transfer;
  transfer.easy = handle;
  transfer.request = &request;
  std::array<char, CURL_ERROR_SIZE> error_text{};

  CURLcode setup = CURLE_OK;
  auto set = [&setup, handle](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  set(CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_BUFFERSIZE, 256L * 1024);
  set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.limits.connect_timeout.count()));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &watch_for_stall);
  set(CURLOPT_XFERINFODATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_ERRORBUFFER, error_text.data());
  if (setup == CURLE_OK) setup = http::trust_certificates(handle, impl_->extra_certificates);
  if (setup != CURLE_OK) return make_error(failure + curl_easy_strerror(setup));

  if (passes(LogLevel::Debug, global_max_level())) write_log(LogLevel::Debug, kHttpLogTarget, "GET " + request.url);
  const CURLcode code = curl_easy_perform(handle);
  GetResponse response;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);

  if (transfer.too_large) {
    return make_error("the update download is larger than the limit of " +
                      std::to_string(request.limits.max_body_size) + " bytes");
  }
  if (code == CURLE_OK || transfer.refused_status) {
    if (successful(response.status)) response.body = std::move(transfer.body);
    return response;
  }
  std::string reason;
  if (transfer.stalled) {
    reason = "the update request to " + request.url + " timed out: nothing received for " +
             std::to_string(request.limits.stall_timeout.count()) + " s";
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    reason = "the update request to " + request.url + " timed out: no connection within " +
             std::to_string(request.limits.connect_timeout.count()) + " s";
  } else {
    reason = failure + (error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code));
  }
  write_log(LogLevel::Warn, kLogTarget, reason);
  return make_error(reason);
}

}  // namespace runtime::update

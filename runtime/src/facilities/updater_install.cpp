/*
 * Carries out `download_and_install`. An `Install`, kept alive by the `shared_ptr` copies in its
 * two request callbacks, creates an update file beside the target and streams the body into it
 * through `store`, while `DownloadProgress` reports to the page's channel. After a 2xx response it
 * verifies the minisign signature over the file, lets `find_executable` pick the download itself
 * or a copy extracted into a second update file, and installs that over the target. Each path ends
 * in `end`, which drops both update files before `done` runs.
 */
#include "updater_install.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "http_status.hpp"
#include "runtime/minisign.hpp"
#include "runtime/program_files.hpp"
#include "runtime/update_payload.hpp"

namespace runtime::update {

// `last_report_` is unset until the first report, so the first piece is reported at once. With 100
// ms: pieces at 0, 30, 60 and 110 ms give a report at 0 ms, then one at 110 ms holding the last
// three pieces' bytes.
void DownloadProgress::received(std::size_t length, std::optional<std::uint64_t> content_length) {
  if (!started_) {
    started_ = true;
    channel_.send({{"event", "Started"}, {"data", {{"contentLength", content_length ? Json(*content_length) : Json()}}}});
  }
  unreported_ += length;
  if (!last_report_ || std::chrono::steady_clock::now() - *last_report_ >= interval_) report();
}

// Flushes what is left first. If no piece ever came, no "Started" was sent, but "Finished" still
// is.
void DownloadProgress::finished() {
  report();
  channel_.send({{"event", "Finished"}});
}

// Sends nothing when zero bytes are pending, and then the time of the last report stays as it was.
void DownloadProgress::report() {
  if (unreported_ == 0) return;
  channel_.send({{"event", "Progress"}, {"data", {{"chunkLength", unreported_}}}});
  unreported_ = 0;
  last_report_ = std::chrono::steady_clock::now();
}

namespace {

std::string system_error(int code) { return std::strerror(code); }

// Loops because `write` may take only part of the bytes; an interrupted call is retried, and a
// zero-byte write counts as a failure so the loop cannot spin.
Result<void> write_all(const UpdateFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return make_error("failed to write the update to " + file.path().string() + ": " + system_error(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

// Verifies the signature over the whole file, read in pieces.
Result<void> verify_file(const UpdateFile& file, const std::string& pubkey, const std::string& signature_base64) {
  // The key and the signature are checked before any byte is read.
  if (pubkey.empty()) return make_error("no update signing key is configured, so no update can be verified");
  auto key = minisign::decode_public_key(pubkey);
  if (!key) return key.error();
  auto signature_text = minisign::decode_base64(signature_base64);
  if (!signature_text) return make_error("the update signature is not valid Base64: " + signature_base64);
  auto signature = minisign::parse_signature(*signature_text);
  if (!signature) return signature.error();

  minisign::StreamVerifier verifier(*key, *signature);
  // `pread` at an explicit offset ignores the position the download's writes left on the
  // descriptor; pieces are 1 MiB.
  std::vector<std::uint8_t> piece(1u << 20);
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(file.fd(), piece.data(), piece.size(), offset);
    // An interrupted read is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error("failed to read the update from " + file.path().string() + ": " + system_error(errno));
    if (n == 0) break;
    verifier.update(std::span(piece.data(), static_cast<size_t>(n)));
    offset += n;
  }
  return verifier.finish();
}

// One download and install in progress.
class Install : public std::enable_shared_from_this<Install> {
 public:
  Install(const ReleaseArtifact& artifact, Channel channel, InstallSettings settings,
          std::function<void(Result<void>)> done)
      : artifact_(artifact), progress_(std::move(channel)), settings_(std::move(settings)), done_(std::move(done)) {}

  // If the update file cannot be made, `end` runs here on the calling thread. Each callback holds
  // its own reference, so the object lives as long as the transfer holds either one.
  void start(const UpdateHttp& http) {
    auto file = UpdateFile::create_beside(settings_.target);
    if (!file) return end(file.error());
    download_.emplace(std::move(*file));
    GetRequest request;
    request.url = artifact_.url;
    request.accept = "application/octet-stream";
    request.limits = settings_.download_limits;
    request.on_body = [self = shared_from_this()](std::string_view piece, std::optional<std::uint64_t> length) {
      return self->store(piece, length);
    };
    http.get(std::move(request), [self = shared_from_this()](Result<GetResponse> response) {
      self->downloaded(std::move(response));
    });
  }

 private:
  // A write failure goes back to the transfer as its failure, ending the download; progress counts
  // a piece only once it is written.
  Result<void> store(std::string_view piece, std::optional<std::uint64_t> content_length) {
    if (auto written = write_all(*download_, piece); !written) return written;
    progress_.received(piece.size(), content_length);
    return success();
  }

  // For a 404 the message reads "Download request failed with status: 404 Not Found"; a status
  // with no standard phrase gets no trailing text.
  void downloaded(Result<GetResponse> response) {
    if (!response) return end(response.error());
    if (response->status < 200 || response->status > 299) {
      const std::string_view reason = http::standard_reason_phrase(static_cast<int>(response->status));
      return end(make_error("Download request failed with status: " + std::to_string(response->status) +
                            (reason.empty() ? "" : " " + std::string(reason))));
    }
    // "Finished" goes out before verification, so the page sees it even when the install then
    // fails.
    progress_.finished();
    end(install());
  }

  // Nothing takes the target's place before the signature verified.
  Result<void> install() {
    if (auto verified = verify_file(*download_, settings_.pubkey, artifact_.signature); !verified) return verified;
    auto extraction = UpdateFile::create_beside(settings_.target);
    if (!extraction) return extraction.error();
    extraction_.emplace(std::move(*extraction));
    // The download's size cap is passed on as the limit for the extracted executable too.
    auto source = find_executable(download_->fd(), extraction_->fd(), settings_.executable_name,
                                  settings_.download_limits.max_body_size);
    if (!source) return source.error();
    UpdateFile& executable = *source == ExecutableSource::Download ? *download_ : *extraction_;
    return executable.install_over(settings_.target);
  }

  // The update files go before the outcome is told, so that whoever hears
  // of it finds the folder as it will stay.
  void end(Result<void> outcome) {
    // Both files are dropped on every outcome, success included, before the callback hears of it.
    download_.reset();
    extraction_.reset();
    done_(std::move(outcome));
  }

  ReleaseArtifact artifact_;
  DownloadProgress progress_;
  InstallSettings settings_;
  std::function<void(Result<void>)> done_;
  std::optional<UpdateFile> download_;
  std::optional<UpdateFile> extraction_;
};

}  // namespace

void download_and_install(const UpdateHttp& http, const ReleaseArtifact& artifact, Channel channel,
                          InstallSettings settings, std::function<void(Result<void>)> done) {
  // The temporary reference ends when `start` returns; if `start` stopped early, nothing else
  // holds the object and it goes then.
  std::make_shared<Install>(artifact, std::move(channel), std::move(settings), std::move(done))->start(http);
}

}  // namespace runtime::update

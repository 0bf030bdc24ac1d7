/*
 * Asks the configured endpoints in order until one returns a usable release manifest, then
 * compares its version with the running one and reports an Offer, no update, or an error through
 * `done`. A Check held by shared_ptr carries the state between endpoints, and each HTTP callback
 * keeps it alive by capturing it. One check_timeout budget, fixed when the Check is made, covers
 * all endpoints. Each path through ask_next, answered and conclude ends in a single call to
 * `done_`.
 */
#include "updater_check.hpp"

#include <memory>

#include "runtime/json_reader.hpp"
#include "runtime/log.hpp"
#include "runtime/url.hpp"

namespace runtime::update {

namespace {


// One check in progress: the endpoints still to ask and what was learnt.
class Check : public std::enable_shared_from_this<Check> {
 public:
  // The deadline is fixed here, so the time spent on earlier endpoints shrinks what later ones
  // get.
  Check(const UpdateHttp& http, CheckSettings settings, CheckDone done)
      : http_(http),
        settings_(std::move(settings)),
        done_(std::move(done)),
        deadline_(std::chrono::steady_clock::now() + settings_.check_timeout) {}

  void ask_next();

 private:
  void answered(const std::string& url, Result<GetResponse> response);
  void conclude(std::optional<ReleaseManifest> manifest);

  const UpdateHttp& http_;
  CheckSettings settings_;
  CheckDone done_;
  std::chrono::steady_clock::time_point deadline_;
  size_t next_ = 0;
  // Keeps the latest manifest parse failure, reported if no endpoint gives a valid manifest.
  std::optional<Error> manifest_error_;
};

// E.g. with a 10 s budget and 4 s spent, the request gets a 6 s total timeout and a connect
// timeout of min(connect_timeout, 6 s). Once the endpoints are used up or the time is gone,
// conclude reports the outcome.
void Check::ask_next() {
  const auto time_left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  if (next_ == settings_.endpoints.size() || time_left.count() <= 0) return conclude(std::nullopt);
  const UpdateTarget target = current_target();
  GetRequest request;
  request.url = fill_endpoint(settings_.endpoints[next_++], settings_.running_version, target);
  request.accept = "application/json";
  request.limits.connect_timeout = std::min(settings_.connect_timeout, time_left);
  request.limits.total_timeout = time_left;
  request.limits.max_body_size = settings_.max_manifest_size;
  // The shared_from_this capture keeps the Check alive until the answer arrives; check_for_update
  // holds no reference of its own.
  http_.get(request, [self = shared_from_this(), url = request.url](Result<GetResponse> response) {
    self->answered(url, std::move(response));
  });
}

void Check::answered(const std::string& url, Result<GetResponse> response) {
  // No answer from this endpoint: the next one may have one.
  if (!response) return ask_next();
  // Any status outside 200..299 is logged, and the next endpoint is tried.
  if (response->status < 200 || response->status > 299) {
    write_log(LogLevel::Warn, kUpdaterLogTarget, url + " answered " + std::to_string(response->status));
    return ask_next();
  }
  // A 204 reply means no update and ends the check without asking further endpoints. A body that
  // is not JSON ends the check with an error; a JSON manifest that fails to parse moves on to the
  // next endpoint.
  if (response->status == 204) return done_(std::optional<Offer>());
  auto body = read_json(response->body);
  if (!body) return done_(body.error());
  auto parsed = parse_release_manifest(*body);
  if (!parsed) {
    manifest_error_ = parsed.error();
    return ask_next();
  }
  conclude(std::move(*parsed));
}

// Without a manifest, the last parse error is preferred over the general message. An unparsable
// running version ends the check with an error, and a version that is not newer gives an empty
// Offer.
void Check::conclude(std::optional<ReleaseManifest> manifest) {
  if (!manifest) {
    if (manifest_error_) return done_(*manifest_error_);
    return done_(make_error("Could not fetch a valid release JSON from the remote"));
  }
  auto running = SemVer::parse(settings_.running_version);
  if (!running) return done_(running.error());
  if (!is_update(*running, manifest->version)) return done_(std::optional<Offer>());

  // Picks the artifact for this platform's key; a manifest with none for it ends the check with
  // that error.
  auto artifact = artifact_for(*manifest, current_target().platform_key());
  if (!artifact) return done_(artifact.error());
  // The download is held to https like the manifest: a file fetched in the
  // clear could be held back or replaced by anyone on the way.
  if (auto url = parse_url(artifact->url); !url || url->scheme != "https") {
    return done_(make_error("the update's download address must use https: " + artifact->url));
  }
  return done_(std::optional<Offer>(
      Offer{manifest->version.to_string(), std::move(*artifact), manifest->pub_date, manifest->notes}));
}

}  // namespace

void check_for_update(const UpdateHttp& http, CheckSettings settings, CheckDone done) {
  std::make_shared<Check>(http, std::move(settings), std::move(done))->ask_next();
}

}  // namespace runtime::update

#include "runtime/facilities/updater.hpp"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "http_status.hpp"
#include "runtime/arguments.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/log.hpp"
#include "runtime/minisign.hpp"
#include "runtime/program_files.hpp"
#include "runtime/semver.hpp"
#include "runtime/update_manifest.hpp"
#include "runtime/update_payload.hpp"
#include "runtime/url.hpp"
#include "updater_http.hpp"

namespace runtime {

namespace {

constexpr std::string_view kLogTarget = "quillvane_updater";

// An update found by `check`, kept for the window that asked.
struct FoundUpdate {
  std::string version;
  update::ReleaseArtifact artifact;
};

class FoundUpdates {
 public:
  std::uint32_t add(const std::string& window, FoundUpdate found) {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = next_rid_++;
    windows_[window].emplace(rid, std::move(found));
    return rid;
  }

  std::optional<FoundUpdate> find(const std::string& window, std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    const auto w = windows_.find(window);
    if (w == windows_.end()) return std::nullopt;
    const auto found = w->second.find(rid);
    if (found == w->second.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::uint32_t, FoundUpdate>> windows_;
  std::uint32_t next_rid_ = 1;
};

Json no_update() {
  return {{"rid", nullptr}, {"available", false}, {"currentVersion", ""}, {"version", ""}, {"date", nullptr},
          {"body", nullptr}};
}

void log_failure(LogLevel level, const std::string& what, const std::string& message) {
  write_log(level, kLogTarget, what + ": " + message);
}

// The default end of an install: the new program starts once this process
// is gone, and this process ends now, without the exit steps.
Result<void> start_installed_and_exit(const std::filesystem::path& installed) {
  std::vector<std::string> args = running_arguments();
  if (args.empty()) args.push_back(installed.string());
  if (auto started = start_after_exit(installed, args); !started) {
    return make_error("the update was installed, but the new version could not be started: " + started.error().message);
  }
  write_log(LogLevel::Info, kLogTarget, "update installed; ending so that the new version starts");
  std::fflush(nullptr);
  std::_Exit(0);
}

class UpdaterFacility final : public Facility {
 public:
  explicit UpdaterFacility(UpdaterOptions options) : options_(std::move(options)) {
    if (!options_.install_target) options_.install_target = [] { return running_executable(); };
    if (!options_.hand_over) options_.hand_over = start_installed_and_exit;
  }

  std::string_view name() const override { return "updater"; }

  Result<void> init(FacilityContext& context, const Json& config) override {
    context_ = &context;
    if (!config.is_object()) return make_error("the updater settings are missing");
    if (!config.contains("endpoints") || !config["endpoints"].is_array()) {
      return make_error("the updater settings need an `endpoints` list");
    }
    for (const Json& endpoint : config["endpoints"]) {
      if (!endpoint.is_string()) return make_error("an updater endpoint must be a text, found " + endpoint.dump());
      auto url = parse_url(endpoint.get<std::string>());
      if (!url) return make_error("invalid updater endpoint " + endpoint.get<std::string>() + ": " + url.error().message);
      if (url->scheme != "https") return make_error("The configured updater endpoint must use the `https` protocol.");
      endpoints_.push_back(url->serialize());
    }
    if (!config.contains("pubkey") || !config["pubkey"].is_string()) {
      return make_error("the updater settings need a `pubkey` text");
    }
    pubkey_ = config["pubkey"].get<std::string>();
    auto running = SemVer::parse(context.app_info().version);
    if (!running) return make_error("the running version is not a semantic version: " + running.error().message);
    running_version_ = std::move(*running);
    auto http = update::UpdateHttp::create(options_.extra_ca_file);
    if (!http) return http.error();
    http_ = std::move(*http);
    return success();
  }

  bool has_command(std::string_view command) const override {
    return command == "check" || command == "download_and_install";
  }

 protected:
  void handle(std::string_view command, Invocation invocation) override {
    if (!http_) return invocation.responder.reject("the updater facility is not initialised");
    if (command == "check") return check(std::move(invocation));
    download_and_install(std::move(invocation));
  }

 private:
  void check(Invocation invocation) {
    boost::asio::post(context_->io(), [this, window = invocation.caller.window_label, responder = invocation.responder] {
      auto reply = run_check(window);
      if (!reply) {
        // Routine while offline: the page behaves as if there were no update.
        log_failure(LogLevel::Warn, "update check failed", reply.error().message);
        return responder.reject(reply.error().message);
      }
      responder.resolve(std::move(*reply));
    });
  }

  Result<Json> run_check(const std::string& window) {
    const update::UpdateTarget target = update::current_target();
    std::optional<Error> manifest_error;
    std::optional<update::ReleaseManifest> manifest;
    for (const std::string& endpoint : endpoints_) {
      update::GetRequest request;
      request.url = update::fill_endpoint(endpoint, context_->app_info().version, target);
      request.accept = "application/json";
      request.protocols = "https";
      request.limits = {options_.limits.connect_timeout, options_.limits.stall_timeout, options_.limits.max_manifest_size};
      auto response = http_->get(request);
      if (!response) continue;  // no answer from this endpoint: the next one may have one
      if (response->status < 200 || response->status > 299) {
        write_log(LogLevel::Warn, kLogTarget, request.url + " answered " + std::to_string(response->status));
        continue;
      }
      if (response->status == 204) return no_update();
      auto body = read_json(response->body);
      if (!body) return body.error();
      auto parsed = update::parse_release_manifest(*body);
      if (!parsed) {
        manifest_error = parsed.error();
        continue;
      }
      manifest = std::move(*parsed);
      break;
    }
    if (!manifest) {
      if (manifest_error) return *manifest_error;
      return make_error("Could not fetch a valid release JSON from the remote");
    }
    if (!update::is_update(running_version_, manifest->version)) return no_update();

    auto artifact = update::artifact_for(*manifest, target.platform_key());
    if (!artifact) return artifact.error();
    const std::string version = manifest->version.to_string();
    const std::uint32_t rid = found_.add(window, FoundUpdate{version, std::move(*artifact)});
    return Json{{"rid", rid},
                {"available", true},
                {"currentVersion", context_->app_info().version},
                {"version", version},
                {"date", manifest->pub_date ? Json(*manifest->pub_date) : Json()},
                {"body", manifest->notes ? Json(*manifest->notes) : Json()}};
  }

  void download_and_install(Invocation invocation) {
    const Responder& responder = invocation.responder;
    const Arguments args(invocation, "download_and_install");
    const Json* given = args.find("rid");
    if (given == nullptr) return responder.reject(args.missing("rid").message);
    const auto number = json_unsigned(*given, std::numeric_limits<std::uint32_t>::max());
    if (!number) return responder.reject(args.invalid("rid", "expected a resource id").message);
    const auto rid = static_cast<std::uint32_t>(*number);
    const Json* on_event = args.find("onEvent");
    auto channel = invocation.resolve_channel(on_event != nullptr ? *on_event : Json());
    if (!channel) return responder.reject(channel.error().message);
    auto found = found_.find(invocation.caller.window_label, rid);
    if (!found) return responder.reject("no update is kept under the handle " + std::to_string(rid));

    boost::asio::post(context_->io(), [this, found = std::move(*found), channel = std::move(*channel), responder] {
      if (auto done = install(found, channel); !done) {
        log_failure(LogLevel::Error, "update to " + found.version + " failed", done.error().message);
        return responder.reject(done.error().message);
      }
      responder.resolve(nullptr);
    });
  }

  Result<void> install(const FoundUpdate& found, const Channel& channel) {
    auto download = fetch(found.artifact.url, channel);
    if (!download) return download.error();

    // Nothing is written, let alone started, before the signature verified.
    if (pubkey_.empty()) return make_error("no update signing key is configured, so no update can be verified");
    auto key = minisign::decode_public_key(pubkey_);
    if (!key) return key.error();
    auto signature_text = minisign::decode_base64(found.artifact.signature);
    if (!signature_text) return make_error("the update signature is not valid Base64: " + found.artifact.signature);
    auto signature = minisign::parse_signature(*signature_text);
    if (!signature) return signature.error();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(download->data()), download->size());
    if (auto verified = minisign::verify(*key, *signature, bytes); !verified) return verified.error();

    auto executable =
        update::installable_executable(*download, options_.executable_name, options_.limits.max_download_size);
    if (!executable) return executable.error();
    auto target = options_.install_target();
    if (!target) return make_error("failed to install the update: " + target.error().message);
    if (auto replaced = replace_executable(*target, *executable); !replaced) return replaced.error();
    write_log(LogLevel::Info, kLogTarget, "version " + found.version + " installed as " + target->string());
    return options_.hand_over(*target);
  }

  // The whole download, with its progress on `channel`.
  Result<std::string> fetch(const std::string& url, const Channel& channel) {
    update::GetRequest request;
    request.url = url;
    request.accept = "application/octet-stream";
    request.protocols = "http,https";
    request.limits = {options_.limits.connect_timeout, options_.limits.stall_timeout, options_.limits.max_download_size};
    bool started = false;
    request.on_chunk = [&channel, &started](std::string_view chunk, std::optional<std::uint64_t> content_length) {
      if (!started) {
        started = true;
        channel.send({{"event", "Started"},
                      {"data", {{"contentLength", content_length ? Json(*content_length) : Json()}}}});
      }
      channel.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    };
    auto response = http_->get(request);
    if (!response) return response.error();
    if (response->status < 200 || response->status > 299) {
      const std::string_view reason = http::standard_reason_phrase(static_cast<int>(response->status));
      return make_error("Download request failed with status: " + std::to_string(response->status) +
                        (reason.empty() ? "" : " " + std::string(reason)));
    }
    channel.send({{"event", "Finished"}});
    return std::move(response->body);
  }

  UpdaterOptions options_;
  FacilityContext* context_ = nullptr;
  std::vector<std::string> endpoints_;
  std::string pubkey_;
  SemVer running_version_;
  std::unique_ptr<update::UpdateHttp> http_;
  FoundUpdates found_;
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility(UpdaterOptions options) {
  return std::make_unique<UpdaterFacility>(std::move(options));
}

}  // namespace runtime

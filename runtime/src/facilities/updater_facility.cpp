/*
 * Serves two page commands. "check" asks the configured endpoints for an offer and keeps any
 * update found under a numeric handle for the asking window; "download_and_install" takes that
 * handle, downloads, verifies and installs the update, then starts the new program and ends this
 * process. `init` must succeed first: it validates the endpoints and the key text, checks that the
 * running version parses, removes left-over update files and creates the `UpdateHttp` whose
 * transfer thread runs every callback. `FoundUpdates` is the only state the two commands share, so
 * it carries its own mutex.
 */
#include "runtime/facilities/updater.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "runtime/command_table.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/log.hpp"
#include "runtime/minisign.hpp"
#include "runtime/program_files.hpp"
#include "runtime/semver.hpp"
#include "runtime/url.hpp"
#include "updater_check.hpp"
#include "updater_http.hpp"
#include "updater_install.hpp"

namespace runtime {

namespace {


// An update found by `check`, kept for the window that asked.
struct FoundUpdate {
  std::string version;
  update::ReleaseArtifact artifact;
};

// Handles come from one counter for all windows, so no two kept updates share a handle; `find`
// looks only in the asking window, so a handle from another window finds nothing.
class FoundUpdates {
 public:
  std::uint32_t add(const std::string& window, FoundUpdate found) {
    std::lock_guard lock(mutex_);
    // The counter starts at 1, so the first update found gets handle 1, the next 2, whichever
    // window asked.
    const std::uint32_t rid = next_rid_++;
    windows_[window].emplace(rid, std::move(found));
    return rid;
  }

  // Returns a copy, so the caller keeps using it after the lock is released while the check
  // callback may be adding on the transfer thread.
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

// Has the same fields as the answer for a found update in `check`, with `rid` null and `available`
// false, so the page reads one shape either way.
Json no_update() {
  return {{"rid", nullptr}, {"available", false}, {"currentVersion", ""}, {"version", ""}, {"date", nullptr},
          {"body", nullptr}};
}

// Restarts with this process's own arguments; when there are none, the installed path becomes the
// only argument, so the list handed on is never empty.
Result<void> start_with_running_arguments(const std::filesystem::path& installed) {
  std::vector<std::string> args = running_arguments();
  if (args.empty()) args.push_back(installed.string());
  return start_after_exit(installed, args);
}

class UpdaterFacility final : public CommandTableFacility<UpdaterFacility> {
 public:
  // Hooks left unset get defaults: the running executable is the install target, and
  // `start_with_running_arguments` starts it.
  explicit UpdaterFacility(UpdaterOptions options) : options_(std::move(options)) {
    if (!options_.install_target) options_.install_target = [] { return running_executable(); };
    if (!options_.start_installed) options_.start_installed = start_with_running_arguments;
  }

  std::string_view name() const override { return "updater"; }

  // Fails at the first bad setting. Endpoints are kept in their serialized form and must be https.
  // The key is only required to be text here; it is decoded per check in
  // `why_no_update_can_be_installed`, so an unusable key turns offers off instead of failing
  // `init`. An empty `endpoints` list passes.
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
    // The version is parsed only to reject one that is not semantic; the raw text is what `check`
    // later hands on.
    if (auto running = SemVer::parse(context.app_info().version); !running) {
      return make_error("the running version is not a semantic version: " + running.error().message);
    }
    // An install killed half-way left its update file beside the program.
    if (auto target = options_.install_target()) remove_abandoned_update_files(*target);
    // A CA file that cannot be read fails `init`, leaving `http_` null so `initialised` stays
    // false.
    auto http = update::UpdateHttp::create(options_.extra_ca_file, context.app_info().branding.user_agent("updater"));
    if (!http) return http.error();
    http_ = std::move(*http);
    return success();
  }

 protected:
  // True only once `init` has run to its end, since `http_` is set last.
  bool initialised() const override { return http_ != nullptr; }

 private:
  // Why no update could be installed here, when that is so: then no update
  // is offered, and none is even asked for.
  std::optional<std::string> why_no_update_can_be_installed() const {
    // Runs on every check, so a key or target that has become unusable since `init` stops offers
    // at once. An empty key or endpoint list gives its own reason before decoding is tried.
    if (endpoints_.empty()) return "no update endpoint is configured";
    if (pubkey_.empty()) return "no update signing key is configured, so no update could be verified";
    if (auto key = minisign::decode_public_key(pubkey_); !key) {
      return "the configured update signing key cannot be used: " + key.error().message;
    }
    auto target = options_.install_target();
    if (!target) return "the program's own file cannot be found: " + target.error().message;
    if (auto replaceable = check_replaceable(*target); !replaceable) {
      return "this user cannot replace " + target->string() + ": " + replaceable.error().message;
    }
    return std::nullopt;
  }

  // A reason not to check is logged at Info and answered as "no update", not as a rejection. The
  // callback copies the window label and responder because the invocation does not outlive this
  // call, and it uses `this`, relying on `http_` ending its transfers first (see that member).
  void check(const Arguments&, const Invocation& invocation) {
    if (auto reason = why_no_update_can_be_installed()) {
      write_log(LogLevel::Info, update::kUpdaterLogTarget, "no update check: " + *reason);
      return invocation.responder.resolve(no_update());
    }
    update::CheckSettings settings;
    settings.endpoints = endpoints_;
    settings.running_version = context_->app_info().version;
    settings.connect_timeout = options_.limits.connect_timeout;
    settings.check_timeout = options_.limits.check_timeout;
    settings.max_manifest_size = options_.limits.max_manifest_size;
    update::check_for_update(
        *http_, std::move(settings),
        [this, window = invocation.caller.window_label,
         responder = invocation.responder](Result<std::optional<update::Offer>> offer) {
          if (!offer) {
            // Routine while offline: the page behaves as if there were no update.
            write_log(LogLevel::Warn, update::kUpdaterLogTarget, "update check failed: " + offer.error().message);
            return responder.reject(offer.error().message);
          }
          if (!*offer) return responder.resolve(no_update());
          const update::Offer& found = **offer;
          // Only the version and artifact are kept under the handle; the date and notes go out in
          // this answer only.
          const std::uint32_t rid = found_.add(window, FoundUpdate{found.version, found.artifact});
          // `date` and `body` are null when the manifest had none, text otherwise.
          responder.resolve(Json{{"rid", rid},
                                 {"available", true},
                                 {"currentVersion", context_->app_info().version},
                                 {"version", found.version},
                                 {"date", found.pub_date ? Json(*found.pub_date) : Json()},
                                 {"body", found.notes ? Json(*found.notes) : Json()}});
        });
  }

  // `rid` must be given, and `onEvent` must resolve to a channel before the handle is looked up,
  // in the caller's window only. The kept update is not removed, so the same handle can be used
  // again after a failed install.
  void download_and_install(const Arguments& args, const Invocation& invocation) {
    const Responder& responder = invocation.responder;
    auto rid = args.u32("rid", "expected a resource id", Arguments::IfAbsent::Missing);
    if (!rid) return responder.reject(rid.error().message);
    auto channel = invocation.resolve_channel(args.value_or_null("onEvent"));
    if (!channel) return responder.reject(channel.error().message);
    auto found = found_.find(invocation.caller.window_label, *rid);
    if (!found) return responder.reject("no update is kept under the handle " + std::to_string(*rid));
    // The target is resolved again here, not taken from the check.
    auto target = options_.install_target();
    if (!target) return responder.reject("failed to install the update: " + target.error().message);

    // The download has its own total time limit, minimum speed and size cap, separate from the
    // check's limits.
    update::InstallSettings settings;
    settings.pubkey = pubkey_;
    settings.executable_name = options_.executable_name;
    settings.target = *target;
    settings.download_limits.connect_timeout = options_.limits.connect_timeout;
    settings.download_limits.total_timeout = options_.limits.download_timeout;
    settings.download_limits.min_speed = options_.limits.download_min_speed;
    settings.download_limits.min_speed_time = options_.limits.download_min_speed_time;
    settings.download_limits.max_body_size = options_.limits.max_download_size;
    update::download_and_install(
        *http_, found->artifact, std::move(*channel), std::move(settings),
        [this, version = found->version, target = *target, responder](Result<void> installed) {
          if (!installed) {
            write_log(LogLevel::Error, update::kUpdaterLogTarget, "update to " + version + " failed: " + installed.error().message);
            return responder.reject(installed.error().message);
          }
          write_log(LogLevel::Info, update::kUpdaterLogTarget, "version " + version + " installed as " + target.string());
          // On success, `hand_over` leaves the call unanswered unless starting the new program
          // fails.
          hand_over(target, responder);
        });
  }

  // The new program starts once this process is gone, and this process ends
  // now. The call is not answered: the page's next step, a restart, must not
  // race the end.
  void hand_over(const std::filesystem::path& installed, const Responder& responder) {
    // When starting fails, the new file is already in place of the target while this process goes
    // on running the old code; the page gets a rejection saying so.
    if (auto started = options_.start_installed(installed); !started) {
      const std::string message =
          "the update was installed, but the new version could not be started: " + started.error().message;
      write_log(LogLevel::Error, update::kUpdaterLogTarget, message);
      return responder.reject(message);
    }
    write_log(LogLevel::Info, update::kUpdaterLogTarget, "update installed; ending so that the new version starts");
    // Ends with status 0, so the pending call is never answered.
    context_->exit_at_once(0);
  }

  friend class CommandTableFacility<UpdaterFacility>;
  // Maps each command name the page sends to its member; the base class reads it through the
  // friend declaration.
  static constexpr Command kCommands[] = {
      {"check", &UpdaterFacility::check},
      {"download_and_install", &UpdaterFacility::download_and_install},
  };

  UpdaterOptions options_;
  FacilityContext* context_ = nullptr;
  std::vector<std::string> endpoints_;
  std::string pubkey_;
  FoundUpdates found_;
  // Last: it ends its transfers, whose callbacks use the members above, first.
  std::unique_ptr<update::UpdateHttp> http_;
};

}  // namespace

// The facility still needs a successful `init` before its commands work.
std::unique_ptr<Facility> make_updater_facility(UpdaterOptions options) {
  return std::make_unique<UpdaterFacility>(std::move(options));
}

}  // namespace runtime

/*
 * Routes command messages from pages to facilities. The constructor places the built-in app,
 * event, path and window facilities before those passed in, and init_facilities gives each its
 * settings. receive checks the page's origin and decodes the message. route then hands
 * non-facility commands to the app handler, and sends facility commands through the access list to
 * the named facility. Events and page removal go to the event facility; run events go to every
 * facility.
 */
#include "runtime/router.hpp"

#include "builtin_facilities.hpp"
#include "event_facility.hpp"
#include "runtime/acl.hpp"
#include "runtime/bridge_codec.hpp"
#include "runtime/command_key.hpp"
#include "runtime/page_origin.hpp"

namespace runtime {

Router::Router(const Context& context, FacilityContext& app, std::vector<std::unique_ptr<Facility>> facilities,
               AppCommandHandler app_commands)
    : context_(context), app_(app), app_commands_(std::move(app_commands)), origin_(runtime::page_origin(context.scheme)) {
  // The raw pointer is taken before the move into facilities_ and stays valid while the router
  // owns that vector.
  auto events = std::make_unique<EventFacility>(app);
  events_ = events.get();
  facilities_.push_back(make_app_facility(context));
  facilities_.push_back(std::move(events));
  facilities_.push_back(make_path_facility(app));
  facilities_.push_back(make_window_facility(app));
  // Because find_facility returns the first name match, a passed facility named like a built-in
  // one is never reached.
  for (auto& facility : facilities) facilities_.push_back(std::move(facility));
}

Router::~Router() = default;

Result<void> Router::init_facilities() {
  for (auto& facility : facilities_) {
    const std::string name(facility->name());
    const auto settings = context_.facility_settings.find(name);
    // A facility with no settings entry gets a null Json; the first failing init stops the loop,
    // leaving later facilities uninitialised.
    const Json config = settings != context_.facility_settings.end() ? *settings : Json();
    if (auto initialised = facility->init(app_, config); !initialised) {
      return make_error("failed to initialize plugin `" + name + "`: " + initialised.error().message);
    }
  }
  return success();
}

bool Router::accepts_page(std::string_view page_url) const { return is_on_origin(page_url, origin_); }

void Router::receive(const Caller& caller, std::string_view message, Responder responder,
                     ChannelResolver resolve_channel) {
  // The origin is checked before decoding, so a foreign page gets the same refusal whatever it
  // sends.
  if (!accepts_page(caller.page_url)) return responder.reject(std::string(kForeignPageRefusal));
  auto decoded = decode_command_message(message);
  if (!decoded) return responder.reject(decoded.error().message);
  // The scope starts empty; route fills it in only after the access check passes.
  route(Invocation{std::move(decoded->command), caller, std::move(decoded->payload), std::move(responder), {},
                   std::move(resolve_channel)});
}

void Router::route(Invocation invocation) {
  const std::string& key = invocation.command;
  // The app handler returns true when it has taken the command; otherwise the command is refused
  // as not found. Facility commands never reach it.
  if (!is_facility_command(key)) {
    if (app_commands_ && app_commands_(invocation)) return;
    return invocation.responder.reject(command_not_found(key));
  }

  // Without an access list, every facility command is refused.
  if (!context_.access_list) return invocation.responder.reject(access_refusal(key));
  const AccessList& access = *context_.access_list;
  const Caller& caller = invocation.caller;
  auto grants = access.check_command_access(key, caller.window_label, caller.webview_label, caller.page_url, origin_);
  if (!grants) return invocation.responder.reject(grants.error().message);
  // The scope entries granted for this command's facility travel with the invocation for the
  // facility to read.
  invocation.scope = access.command_scope_entries(*grants, facility_of_key(key));

  const auto parts = split_facility_key(key);
  // A key that passed the access check but does not split, or names no facility, still gets the
  // not-found reply.
  if (!parts) return invocation.responder.reject(command_not_found(key));
  Facility* facility = find_facility(parts->facility);
  if (facility == nullptr) return invocation.responder.reject(command_not_found(key));
  facility->invoke(parts->command, std::move(invocation));
}

// Only existence is checked here, with no access check.
bool Router::answers(std::string_view key) const {
  const auto parts = split_facility_key(key);
  if (!parts) return false;
  const Facility* facility = find_facility(parts->facility);
  return facility != nullptr && facility->has_command(parts->command);
}

void Router::emit(const std::string& event, const Json& payload, const std::optional<std::string>& target) {
  events_->emit(event, payload, target);
}

void Router::forget_page(const std::string& webview_label) { events_->forget_page(webview_label); }

void Router::set_run_event_handler(RunEventHandler handler) { run_event_handler_ = std::move(handler); }

void Router::dispatch_run_event(const RunEvent& event) {
  // Run events reach the facilities in facilities_ order, built-in ones first, and then the
  // handler.
  for (auto& facility : facilities_) facility->on_run_event(app_, event);
  if (run_event_handler_) run_event_handler_(event);
}

// The label is always present, and each facility that returns non-null page values adds them under
// its own name.
Json Router::page_config(const std::string& label) const {
  Json config = {{"label", label}};
  for (const auto& facility : facilities_) {
    Json values = facility->page_values();
    if (!values.is_null()) config[std::string(facility->name())] = std::move(values);
  }
  return config;
}

// This is a linear search that returns the first facility with the name.
Facility* Router::find_facility(std::string_view name) const {
  for (const auto& facility : facilities_) {
    if (facility->name() == name) return facility.get();
  }
  return nullptr;
}

}  // namespace runtime

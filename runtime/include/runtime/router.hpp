// The portable half of the command bridge. A window backend hands it each
// message a page posts; it decides who may call what (page origin, access
// list) and hands each call to the application's handler or the facility it
// names, the runtime's own command families among them; it fans run events
// out and delivers events to the pages through the window layer. It needs no
// display.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.hpp"
#include "runtime/facility.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"
#include "runtime/run_event.hpp"

namespace runtime {

// Turns a channel argument of the calling page into a live channel to it.
using ChannelResolver = std::function<Result<Channel>(const Json& argument)>;
// Answers an application command (a key without "plugin:"); returns whether
// it handled it, and then it has answered it.
using AppCommandHandler = std::function<bool(Invocation& invocation)>;
using RunEventHandler = std::function<void(const RunEvent& event)>;

// The refusal of a page outside the private origin.
inline constexpr std::string_view kForeignPageRefusal = "this page may not call the application";

class EventFacility;

class Router {
 public:
  // `context` and `app` outlive the router. The runtime's own command
  // families ("app", "event", "path", "window") come first, then the given
  // facilities in registration order; a facility given under one of those
  // names is never reached.
  Router(const Context& context, FacilityContext& app, std::vector<std::unique_ptr<Facility>> facilities,
         AppCommandHandler app_commands);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // "<scheme>://localhost", from the context.
  const std::string& page_origin() const { return origin_; }

  // Whether a page at `page_url` may reach the shell at all: only pages on
  // the private origin do.
  bool accepts_page(std::string_view page_url) const;

  // Initialises the facilities one by one in registration order, each with
  // its entry of the context's facility settings (null when none); the first
  // failure stops it: "failed to initialize plugin `<name>`: <text>".
  Result<void> init_facilities();

  // One message a page posted (UI thread). Refused in this order: a page
  // outside the private origin, a message that does not decode, then as
  // `route` says.
  void receive(const Caller& caller, std::string_view message, Responder responder, ChannelResolver resolve_channel);

  // One decoded call (UI thread). An application command goes to the
  // handler, or is refused "Command <key> not found". A facility command
  // ("plugin:<facility>|<command>") is checked against the access list
  // first, then refused "Command <key> not found" when nobody answers it,
  // then handed to the facility of that name, which checks the arguments.
  void route(Invocation invocation);

  // Whether a facility, the runtime's own families included, answers a
  // facility command key.
  bool answers(std::string_view key) const;

  // Delivers an event to every listener of its name for any target, or for
  // `target` when given (UI thread).
  void emit(const std::string& event, const Json& payload, const std::optional<std::string>& target);
  // A page that loaded a new document has no listeners any more.
  void forget_page(const std::string& webview_label);

  // Run events reach every facility in registration order, then `handler`.
  void set_run_event_handler(RunEventHandler handler);
  void dispatch_run_event(const RunEvent& event);

  // What the page bootstrap hands a window's page: its label, and the values
  // facilities lend every page under their names ("os").
  Json page_config(const std::string& label) const;

 private:
  Facility* find_facility(std::string_view name) const;

  const Context& context_;
  FacilityContext& app_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  AppCommandHandler app_commands_;
  RunEventHandler run_event_handler_;
  EventFacility* events_;  // one of `facilities_`
  std::string origin_;
};

}  // namespace runtime

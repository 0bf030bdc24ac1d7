// The runtime's "event" command family, which the router owns: the pages'
// listeners (listen, unlisten) and events sent to them (emit, emit_to, and
// the shell's own through the router). Used on the UI thread only.
#pragma once

#include <optional>
#include <string>

#include "runtime/command_table.hpp"
#include "runtime/event_registry.hpp"
#include "runtime/facility_context.hpp"

namespace runtime {

class EventFacility final : public CommandTableFacility<EventFacility> {
 public:
  // `app` outlives the facility; events reach the pages through its windows.
  explicit EventFacility(FacilityContext& app) : app_(app) {}

  std::string_view name() const override { return "event"; }

  // Delivers an event to every listener of its name for any target, or for
  // `target` when given.
  void emit(const std::string& event, const Json& payload, const std::optional<std::string>& target);
  // A page that loaded a new document has no listeners any more.
  void forget_page(const std::string& webview_label) { listeners_.forget_webview(webview_label); }

 private:
  void listen(const Arguments& args, const Invocation& invocation);
  void unlisten(const Arguments& args, const Invocation& invocation);
  void emit_to_all(const Arguments& args, const Invocation& invocation);
  void emit_to(const Arguments& args, const Invocation& invocation);
  void emit_from_page(const Arguments& args, const Invocation& invocation, const std::optional<std::string>& target);

  friend class CommandTableFacility<EventFacility>;
  static constexpr Command kCommands[] = {
      {"listen", &EventFacility::listen},
      {"unlisten", &EventFacility::unlisten},
      {"emit", &EventFacility::emit_to_all},
      {"emit_to", &EventFacility::emit_to},
  };

  FacilityContext& app_;
  EventRegistry listeners_;
};

}  // namespace runtime

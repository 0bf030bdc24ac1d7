/*
 * Handles the "event" command family. Each command reads its arguments and rejects bad ones
 * through the responder; otherwise it registers or removes a listener in listeners_ or sends an
 * event to the matching pages through the app's windows. Events emitted by pages and the runtime's
 * own emit share one delivery path.
 */
#include "event_facility.hpp"

#include "runtime/command_table.hpp"
#include "runtime/window_host.hpp"

namespace runtime {

namespace {

Result<std::string> event_name(const Arguments& args) {
  const Json* event = args.find("event");
  // Missing names and names that are not strings are both rejected with this message.
  if (event == nullptr || !event->is_string()) return args.invalid("event", "the event name must be a text");
  return event->get<std::string>();
}

// The label of an `emit_to` target ({"kind": …, "label": …}); none sends to every page.
std::optional<std::string> target_label(const Arguments& args) {
  const Json* target = args.find("target");
  // Anything other than an object with a string label means no target, so emit_to with such a
  // target reaches the same listeners that emit does.
  if (target == nullptr || !target->is_object()) return std::nullopt;
  const auto label = target->find("label");
  if (label == target->end() || !label->is_string()) return std::nullopt;
  return label->get<std::string>();
}

}  // namespace

void EventFacility::emit(const std::string& event, const Json& payload, const std::optional<std::string>& target) {
  for (const EventDelivery& delivery : listeners_.deliveries(event, target)) {
    // Each delivery carries its own listener id, which lets a page with several listeners tell
    // them apart.
    const Json message = {{"event", event}, {"id", delivery.event_id}, {"payload", payload}};
    // A page that is gone takes nothing.
    (void)app_.windows().deliver_event(delivery.webview_label, delivery.handler_id, message);
  }
}

void EventFacility::listen(const Arguments& args, const Invocation& invocation) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  // With WrongType, a missing handler id is rejected the same way as one of the wrong type.
  auto handler_id = args.u32("handler", "expected a callback id", Arguments::IfAbsent::WrongType);
  if (!handler_id) return invocation.responder.reject(handler_id.error().message);
  // A listener for one label: any target kind but "Any" that names a label.
  std::string label;
  if (const Json* target = args.find("target"); target != nullptr && target->is_object()) {
    const auto kind = target->find("kind");
    const auto named = target->find("label");
    // No kind, or the kind "Any", leaves the label empty, and a listener with an empty label hears
    // every emit of that name.
    const bool any = kind == target->end() || (kind->is_string() && kind->get<std::string>() == "Any");
    // Any other kind must be a string, and a label must be a string if present; a named kind with
    // no label is accepted and also gets the empty label.
    if (!any && (!kind->is_string() || (named != target->end() && !named->is_string()))) {
      return invocation.responder.reject(args.invalid("target", "expected an event target").message);
    }
    if (!any && named != target->end()) label = named->get<std::string>();
  }
  // Resolves with the new listener id, which the page later passes to unlisten.
  invocation.responder.resolve(listeners_.listen(invocation.caller.webview_label, *name, label, *handler_id));
}

void EventFacility::unlisten(const Arguments& args, const Invocation& invocation) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  auto event_id = args.u32("eventId", "expected a listener id", Arguments::IfAbsent::WrongType);
  if (!event_id) return invocation.responder.reject(event_id.error().message);
  // An unknown id, or one registered by another page, removes nothing and still resolves.
  listeners_.unlisten(invocation.caller.webview_label, *name, *event_id);
  invocation.responder.resolve(nullptr);
}

void EventFacility::emit_to_all(const Arguments& args, const Invocation& invocation) {
  emit_from_page(args, invocation, std::nullopt);
}

void EventFacility::emit_to(const Arguments& args, const Invocation& invocation) {
  emit_from_page(args, invocation, target_label(args));
}

void EventFacility::emit_from_page(const Arguments& args, const Invocation& invocation,
                                   const std::optional<std::string>& target) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  // An absent payload is sent as null.
  emit(*name, args.value_or_null("payload"), target);
  invocation.responder.resolve(nullptr);
}

}  // namespace runtime

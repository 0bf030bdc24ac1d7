// The runtime's own command families: application information, events
// between pages, folder paths and the window operations pages may ask for.
#include "app_impl.hpp"
#include <cmath>

#include "runtime/base_directory.hpp"

namespace runtime {

namespace {

// The window a command names by `label`; the caller's own window otherwise.
std::string target_label(const Invocation& invocation) {
  const Json& args = invocation.args();
  // Only an object argument whose label is a text names another window; non-object arguments or a
  // missing or non-text label fall back to the calling window.
  if (args.is_object() && args.contains("label") && args["label"].is_string()) return args["label"].get<std::string>();
  return invocation.caller.window_label;
}

// Points into the invocation's arguments, so it is valid only while they are; null when the
// arguments are not an object or lack the key.
const Json* member(const Invocation& invocation, const char* key) {
  const Json& args = invocation.args();
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Success answers with a JSON null; failure rejects with the error's message.
void answer(const Invocation& invocation, const Result<void>& outcome) {
  if (outcome) {
    invocation.responder.resolve(nullptr);
  } else {
    invocation.responder.reject(outcome.error().message);
  }
}

// Returns false for an unknown command, leaving the responder unanswered for the caller; true once
// it has answered.
bool handle_app(App::Impl& impl, std::string_view command, Invocation& invocation) {
  if (command == "name") {
    invocation.responder.resolve(impl.context.package.name);
  } else if (command == "version") {
    invocation.responder.resolve(impl.context.package.version.to_string());
  } else if (command == "runtime_version") {
    invocation.responder.resolve(impl.context.runtime_version);
  } else {
    return false;
  }
  return true;
}

bool handle_event(App::Impl& impl, std::string_view command, Invocation& invocation) {
  // Checked before the command is matched, so any command of this family, known or not, that lacks
  // a text event name is rejected here and reported as handled.
  const Json* event = member(invocation, "event");
  if (event == nullptr || !event->is_string()) {
    invocation.responder.reject("invalid args `event` for command `" + std::string(command) +
                                "`: the event name must be a text");
    return true;
  }
  const std::string name = event->get<std::string>();
  const Json* payload = member(invocation, "payload");
  if (command == "listen") {
    const Json* handler = member(invocation, "handler");
    if (handler == nullptr || !handler->is_number_unsigned()) {
      invocation.responder.reject("invalid args `handler` for command `listen`: expected a callback id");
      return true;
    }
    std::string label;
    // A target whose kind is absent or "Any" leaves the label empty;
    // {"kind":"Window","label":"main"} narrows the listener to "main", and a non-Any target
    // without a label also yields an empty one.
    if (const Json* target = member(invocation, "target"); target != nullptr && target->is_object() &&
                                                           target->value("kind", "Any") != "Any") {
      label = target->value("label", "");
    }
    // Listeners are keyed by the calling webview's label, not its window's, and unlisten uses the
    // same key.
    invocation.responder.resolve(
        impl.events.listen(invocation.caller.webview_label, name, label, handler->get<std::uint32_t>()));
  } else if (command == "unlisten") {
    const Json* id = member(invocation, "eventId");
    if (id == nullptr || !id->is_number_unsigned()) {
      invocation.responder.reject("invalid args `eventId` for command `unlisten`: expected a listener id");
      return true;
    }
    impl.events.unlisten(invocation.caller.webview_label, name, id->get<std::uint32_t>());
    invocation.responder.resolve(nullptr);
  } else if (command == "emit") {
    // A missing payload is sent as a JSON null; no label means no single target.
    emit_event(impl, name, payload != nullptr ? *payload : Json(), std::nullopt);
    invocation.responder.resolve(nullptr);
  } else if (command == "emit_to") {
    const Json* target = member(invocation, "target");
    std::optional<std::string> label;
    // Unlike listen, the target's kind is not looked at: any object with a text label narrows the
    // emit, otherwise it goes out as emit does.
    if (target != nullptr && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
      label = (*target)["label"].get<std::string>();
    }
    emit_event(impl, name, payload != nullptr ? *payload : Json(), label);
    invocation.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

bool handle_path(App::Impl& impl, std::string_view command, Invocation& invocation) {
  if (command != "resolve_directory") return false;
  const Json* directory = member(invocation, "directory");
  if (directory == nullptr || !directory->is_number_integer()) {
    invocation.responder.reject("invalid args `directory` for command `resolve_directory`: expected a number");
    return true;
  }
  auto folder = base_directory(directory->get<std::int64_t>(), path_variables_for(*impl.app));
  if (!folder) {
    invocation.responder.reject(folder.error().message);
    return true;
  }
  std::filesystem::path path = *folder;
  // An empty or non-text path leaves the folder itself as the answer.
  if (const Json* sub = member(invocation, "path"); sub != nullptr && sub->is_string() && !sub->get<std::string>().empty()) {
    path /= sub->get<std::string>();
  }
  invocation.responder.resolve(path.string());
  return true;
}

bool handle_window(App::Impl& impl, std::string_view command, Invocation& invocation) {
  WindowHost& windows = impl.app->windows();
  const std::string label = target_label(invocation);
  // Checked before the command is matched, so even an unknown window command on a missing window
  // is rejected and counted as handled.
  if (!windows.has_window(label)) {
    invocation.responder.reject("window not found");
    return true;
  }
  if (command == "outer_size") {
    auto size = windows.outer_size(label);
    if (!size) {
      invocation.responder.reject(size.error().message);
    } else {
      invocation.responder.resolve(Json{{"width", size->width}, {"height", size->height}});
    }
  } else if (command == "set_size") {
    const Json* value = member(invocation, "value");
    // Accepts finite numbers from 0 to 1e6 inclusive; NaN, infinities, negatives, non-numbers and
    // missing keys all give no value.
    auto dimension = [](const Json& size, const char* key) -> std::optional<double> {
      if (!size.is_object() || !size.contains(key) || !size[key].is_number()) return std::nullopt;
      const double v = size[key].get<double>();
      if (!std::isfinite(v) || v < 0 || v > 1e6) return std::nullopt;
      return v;
    };
    // A value holding both forms is taken as Logical; only the logical form honours temporary.
    if (value != nullptr && value->contains("Logical")) {
      const Json& size = (*value)["Logical"];
      auto w = dimension(size, "width");
      auto h = dimension(size, "height");
      const Json* temporary = member(invocation, "temporary");
      if (!w || !h) {
        invocation.responder.reject("invalid args `value` for command `set_size`: expected a size");
      } else if (temporary != nullptr && temporary->is_boolean() && temporary->get<bool>()) {
        answer(invocation, windows.set_temporary_logical_size(label, *w, *h));
      } else {
        answer(invocation, windows.set_logical_size(label, *w, *h));
      }
    } else if (value != nullptr && value->contains("Physical")) {
      const Json& size = (*value)["Physical"];
      auto w = dimension(size, "width");
      auto h = dimension(size, "height");
      if (!w || !h) {
        invocation.responder.reject("invalid args `value` for command `set_size`: expected a size");
      } else {
        // The checked doubles are truncated, so a width of 800.9 becomes 800 physical pixels.
        answer(invocation, windows.set_physical_size(label, static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)));
      }
    } else {
      invocation.responder.reject("invalid args `value` for command `set_size`: expected a Logical or Physical size");
    }
  } else if (command == "start_dragging") {
    answer(invocation, windows.start_dragging(label));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Each facility's handler answers and returns true, or returns false for a command it does not
// know; an unknown facility returns false without answering.
bool handle_core_command(App::Impl& impl, std::string_view facility, std::string_view command,
                         Invocation& invocation) {
  if (facility == "app") return handle_app(impl, command, invocation);
  if (facility == "event") return handle_event(impl, command, invocation);
  if (facility == "path") return handle_path(impl, command, invocation);
  if (facility == "window") return handle_window(impl, command, invocation);
  return false;
}

}  // namespace runtime

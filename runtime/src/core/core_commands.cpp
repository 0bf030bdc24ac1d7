/*
 * Runs the runtime's built-in app, event, path and window commands from one static table.
 * run_core_command finds the entry by family and command name, wraps the invocation's arguments in
 * an Arguments, and calls the handler with a CoreCommandScope. The scope gives handlers the app
 * context, the event registry and the window host. Every handler resolves or rejects the
 * invocation on each path, and window handlers first confirm that the target window exists.
 */
#include "core_commands.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "runtime/arguments.hpp"
#include "runtime/base_directory.hpp"
#include "runtime/window_host.hpp"

namespace runtime {

namespace {

using Run = void (*)(CoreCommandScope& scope, const Arguments& args, Invocation& invocation);

// Turns a void outcome into a null resolution, or into a rejection carrying the error's message.
void answer(const Invocation& invocation, const Result<void>& outcome) {
  if (outcome) {
    invocation.responder.resolve(nullptr);
  } else {
    invocation.responder.reject(outcome.error().message);
  }
}

// --- app --------------------------------------------------------------------
void app_name(CoreCommandScope& scope, const Arguments&, Invocation& invocation) {
  invocation.responder.resolve(scope.context.package.name);
}
void app_version(CoreCommandScope& scope, const Arguments&, Invocation& invocation) {
  invocation.responder.resolve(scope.context.package.version.to_string());
}
void app_runtime_version(CoreCommandScope& scope, const Arguments&, Invocation& invocation) {
  invocation.responder.resolve(scope.context.runtime_version);
}

// --- event ------------------------------------------------------------------
Result<std::string> event_name(const Arguments& args) {
  // Uses find rather than text, so an absent, null or non-string name gets this single wording
  // instead of the missing-key message.
  const Json* event = args.find("event");
  if (event == nullptr || !event->is_string()) return args.invalid("event", "the event name must be a text");
  return event->get<std::string>();
}

// An absent payload becomes a JSON null.
Json payload_of(const Arguments& args) {
  const Json* payload = args.find("payload");
  return payload != nullptr ? *payload : Json();
}

// The label of an `emit_to` target ({"kind": …, "label": …}); none sends to every page.
std::optional<std::string> target_label(const Arguments& args) {
  const Json* target = args.find("target");
  // A target that is not an object, or whose label is absent or not a string, also gives none.
  if (target == nullptr || !target->is_object()) return std::nullopt;
  const auto label = target->find("label");
  if (label == target->end() || !label->is_string()) return std::nullopt;
  return label->get<std::string>();
}

void event_listen(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  const Json* handler = args.find("handler");
  // The handler id must be an integer from 0 to UINT32_MAX; floats and negative numbers are
  // refused.
  const auto handler_id = handler != nullptr ? json_unsigned(*handler, UINT32_MAX) : std::nullopt;
  if (!handler_id) return invocation.responder.reject(args.invalid("handler", "expected a callback id").message);
  // A listener for one label: any target kind but "Any" that names a label.
  std::string label;
  if (const Json* target = args.find("target"); target != nullptr && target->is_object()) {
    const auto kind = target->find("kind");
    const auto named = target->find("label");
    // A missing kind or the kind "Any" means no label filter. any is false only when a kind is
    // present, so the dereference of kind on the next line is reached only then.
    const bool any = kind == target->end() || (kind->is_string() && kind->get<std::string>() == "Any");
    if (!any && (!kind->is_string() || (named != target->end() && !named->is_string()))) {
      return invocation.responder.reject(args.invalid("target", "expected an event target").message);
    }
    // For example, {"kind":"Window","label":"main"} gives "main", a non-Any kind without a label
    // leaves the label empty, and a non-string kind is rejected above.
    if (!any && named != target->end()) label = named->get<std::string>();
  }
  // The listener is registered under the calling webview's label, and whatever listen returns
  // becomes the answer.
  invocation.responder.resolve(
      scope.events.listen(invocation.caller.webview_label, *name, label, static_cast<std::uint32_t>(*handler_id)));
}

void event_unlisten(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  const Json* id = args.find("eventId");
  const auto event_id = id != nullptr ? json_unsigned(*id, UINT32_MAX) : std::nullopt;
  if (!event_id) return invocation.responder.reject(args.invalid("eventId", "expected a listener id").message);
  scope.events.unlisten(invocation.caller.webview_label, *name, static_cast<std::uint32_t>(*event_id));
  invocation.responder.resolve(nullptr);
}

void event_emit(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  // No target label is passed, so this emit is not narrowed to one label.
  scope.emit(*name, payload_of(args), std::nullopt);
  invocation.responder.resolve(nullptr);
}

void event_emit_to(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  auto name = event_name(args);
  if (!name) return invocation.responder.reject(name.error().message);
  scope.emit(*name, payload_of(args), target_label(args));
  invocation.responder.resolve(nullptr);
}

// --- path -------------------------------------------------------------------
void path_resolve_directory(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  const Json* directory = args.find("directory");
  // is_number_integer accepts both signed and unsigned JSON integers but refuses floats such as
  // 3.0.
  if (directory == nullptr || !directory->is_number_integer()) {
    return invocation.responder.reject(args.invalid("directory", "expected a number").message);
  }
  // The folder variables are rebuilt on each call, so environment changes take effect at the next
  // request.
  auto folder = base_directory(directory->get<std::int64_t>(), path_variables_for(scope.app));
  if (!folder) return invocation.responder.reject(folder.error().message);
  std::filesystem::path path = *folder;
  // An absent, empty or non-string path is ignored. For example, directory 12 with TMPDIR unset
  // and path "a/b" resolves to "/tmp/a/b".
  if (const Json* sub = args.find("path"); sub != nullptr && sub->is_string() && !sub->get<std::string>().empty()) {
    path /= sub->get<std::string>();
  }
  invocation.responder.resolve(path.string());
}

// --- window -----------------------------------------------------------------
// The window a command names by `label`; the caller's own window otherwise.
// Answers "window not found" and gives none when no such window exists.
std::optional<std::string> window_of(CoreCommandScope& scope, const Arguments& args, const Invocation& invocation) {
  const Json* named = args.find("label");
  // A label that is present but not a string also falls back to the caller's window.
  const std::string label = named != nullptr && named->is_string() ? named->get<std::string>() : invocation.caller.window_label;
  if (!scope.app.windows().has_window(label)) {
    invocation.responder.reject("window not found");
    return std::nullopt;
  }
  return label;
}

void window_outer_size(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  const auto label = window_of(scope, args, invocation);
  if (!label) return;
  auto size = scope.app.windows().outer_size(*label);
  if (!size) return invocation.responder.reject(size.error().message);
  invocation.responder.resolve(Json{{"width", size->width}, {"height", size->height}});
}

// One dimension of a requested size: a finite number from 0 to a million.
std::optional<double> dimension(const Json& size, const char* key) {
  // The contains check comes before indexing because size is const. For example, 800 passes, while
  // -1, 2e6 and NaN are refused.
  if (!size.is_object() || !size.contains(key) || !size[key].is_number()) return std::nullopt;
  const double value = size[key].get<double>();
  if (!std::isfinite(value) || value < 0 || value > 1e6) return std::nullopt;
  return value;
}

void window_set_size(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  const auto label = window_of(scope, args, invocation);
  if (!label) return;
  WindowHost& windows = scope.app.windows();
  const Json* value = args.find("value");
  // Logical wins when both forms are present. contains gives false for a value that is not an
  // object, so such a value is rejected below.
  const bool logical = value != nullptr && value->contains("Logical");
  if (!logical && !(value != nullptr && value->contains("Physical"))) {
    return invocation.responder.reject(args.invalid("value", "expected a Logical or Physical size").message);
  }
  // value is non-null here, because one of the contains checks above succeeded.
  const Json& size = (*value)[logical ? "Logical" : "Physical"];
  const auto width = dimension(size, "width");
  const auto height = dimension(size, "height");
  if (!width || !height) return invocation.responder.reject(args.invalid("value", "expected a size").message);
  // Physical sizes are cut to whole pixels, so 800.7 becomes 800.
  if (!logical) {
    return answer(invocation, windows.set_physical_size(*label, static_cast<std::uint32_t>(*width),
                                                        static_cast<std::uint32_t>(*height)));
  }
  // The temporary flag applies only to logical sizes, and a non-boolean value is ignored.
  const Json* temporary = args.find("temporary");
  if (temporary != nullptr && temporary->is_boolean() && temporary->get<bool>()) {
    return answer(invocation, windows.set_temporary_logical_size(*label, *width, *height));
  }
  answer(invocation, windows.set_logical_size(*label, *width, *height));
}

void window_start_dragging(CoreCommandScope& scope, const Arguments& args, Invocation& invocation) {
  const auto label = window_of(scope, args, invocation);
  if (!label) return;
  answer(invocation, scope.app.windows().start_dragging(*label));
}

struct CoreCommand {
  std::string_view family;
  std::string_view name;
  Run run;
};

// Each row pairs a family and a command name with its handler. A command is reachable only through
// a row here, found by a linear scan that needs both names to match.
constexpr CoreCommand kCoreCommands[] = {
    {"app", "name", app_name},
    {"app", "version", app_version},
    {"app", "runtime_version", app_runtime_version},
    {"event", "listen", event_listen},
    {"event", "unlisten", event_unlisten},
    {"event", "emit", event_emit},
    {"event", "emit_to", event_emit_to},
    {"path", "resolve_directory", path_resolve_directory},
    {"window", "outer_size", window_outer_size},
    {"window", "set_size", window_set_size},
    {"window", "start_dragging", window_start_dragging},
};

const CoreCommand* find_core_command(std::string_view family, std::string_view command) {
  for (const CoreCommand& entry : kCoreCommands) {
    if (entry.family == family && entry.name == command) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_core_command(std::string_view family, std::string_view command) {
  return find_core_command(family, command) != nullptr;
}

// Returns false, leaving the invocation unanswered, for names not in the table. True means the
// handler ran and has already answered.
bool run_core_command(CoreCommandScope& scope, std::string_view family, std::string_view command,
                      Invocation& invocation) {
  const CoreCommand* entry = find_core_command(family, command);
  if (entry == nullptr) return false;
  // The Arguments points into the invocation, which outlives this call, and it quotes the command
  // name in its error messages.
  const Arguments args(invocation, command);
  entry->run(scope, args, invocation);
  return true;
}

}  // namespace runtime

/*
 * Routes the seven application commands through a fixed name table. dispatch_command scans
 * kAppCommands, runs the first entry whose name matches with an Arguments decoder, and reports
 * whether the name was known. Each handler either rejects with a decoding error's message or acts
 * and resolves. Only get_pin resolves with a value, the pin state; the others resolve with null.
 */
#include "commands/dispatcher.hpp"

#include <cmath>

#include "commands/app_command_host.hpp"
#include "commands/pin.hpp"
#include "commands/settings_window.hpp"
#include "commands/zoom.hpp"
#include "runtime/arguments.hpp"

namespace quillvane {

namespace {

using runtime::Arguments;
using runtime::Invocation;

// Without a tray the menu step is skipped and the pin still applies: a
// refusal would leave the overlay stuck click-through.
void toggle_pin(CommandHost& host, const Arguments&, Invocation& invocation) {
  // The new state is the negation of the stored one, e.g. stored false applies true. The calling
  // window is the one whose click-through changes.
  apply_pin_state(host, !host.pinned().value.load(), invocation.caller.window_label);
  invocation.responder.resolve(nullptr);
}

void get_pin(CommandHost& host, const Arguments&, Invocation& invocation) {
  invocation.responder.resolve(host.pinned().value.load());
}

void set_pin(CommandHost& host, const Arguments& args, Invocation& invocation) {
  auto value = args.boolean("value");
  // A missing or non-boolean `value` rejects the call, and the pin state stays unchanged.
  if (!value) return invocation.responder.reject(value.error().message);
  apply_pin_state(host, *value, invocation.caller.window_label);
  invocation.responder.resolve(nullptr);
}

void open_devtools(CommandHost& host, const Arguments&, Invocation& invocation) {
  // Opens the dev tools of the window that made the call, not of a fixed label.
  host.windows().open_dev_tools(invocation.caller.window_label);
  invocation.responder.resolve(nullptr);
}

void close_settings_command(CommandHost& host, const Arguments&, Invocation& invocation) {
  close_settings(host);
  invocation.responder.resolve(nullptr);
}

void open_settings_command(CommandHost& host, const Arguments& args, Invocation& invocation) {
  auto update = args.boolean("update");
  // The `update` key is required. Without it the settings window is not shown.
  if (!update) return invocation.responder.reject(update.error().message);
  open_settings(host, *update);
  invocation.responder.resolve(nullptr);
}

void zoom_window_command(CommandHost& host, const Arguments& args, Invocation& invocation) {
  auto factor = args.f64("scaleFactor");
  if (!factor) return invocation.responder.reject(factor.error().message);
  // A factor the web view cannot show is refused instead of reaching it.
  if (!std::isfinite(*factor) || *factor <= 0) {
    return invocation.responder.reject(
        args.invalid("scaleFactor", "the zoom factor must be a finite number greater than 0").message);
  }
  zoom_window(host, *factor);
  invocation.responder.resolve(nullptr);
}

// A name paired with a plain function pointer, which lets the table be constexpr.
struct AppCommand {
  std::string_view name;
  void (*run)(CommandHost& host, const Arguments& args, Invocation& invocation);
};

// Names must be unique because dispatch stops at the first match. The table order is also the
// order app_command_names reports.
constexpr AppCommand kAppCommands[] = {
    {"toggle_pin", toggle_pin},
    {"get_pin", get_pin},
    {"set_pin", set_pin},
    {"open_devtools", open_devtools},
    {"close_settings", close_settings_command},
    {"open_settings", open_settings_command},
    {"zoom_window", zoom_window_command},
};

}  // namespace

// The views refer to string literals in the static table, so they never dangle.
std::vector<std::string_view> app_command_names() {
  std::vector<std::string_view> names;
  for (const AppCommand& command : kAppCommands) names.push_back(command.name);
  return names;
}

bool dispatch_command(CommandHost& host, Invocation& invocation) {
  for (const AppCommand& command : kAppCommands) {
    if (command.name != invocation.command) continue;
    command.run(host, Arguments(invocation, invocation.command), invocation);
    return true;
  }
  return false;
}

bool invoke_handler(runtime::App& app, Invocation& invocation) {
  // A host holding only a reference to the app is built for each call.
  AppCommandHost host(app);
  return dispatch_command(host, invocation);
}

}  // namespace quillvane

#include "commands/dispatcher.hpp"

#include <cmath>

#include "commands/app_command_host.hpp"
#include "commands/arguments.hpp"
#include "commands/pin.hpp"
#include "commands/settings_window.hpp"
#include "commands/zoom.hpp"

namespace quillvane {

namespace {

void reply_or_reject(const runtime::Invocation& invocation, const runtime::Error& error) {
  invocation.responder.reject(error.message);
}

}  // namespace

bool dispatch_command(CommandHost& host, runtime::Invocation& invocation) {
  const std::string& name = invocation.command;
  const std::string& caller = invocation.caller.window_label;
  // Without a tray the menu step is skipped and the pin still applies: a
  // refusal would leave the overlay stuck click-through.

  if (name == "toggle_pin") {
    apply_pin_state(host, !host.pinned().value.load(), caller);
    invocation.responder.resolve(nullptr);
  } else if (name == "get_pin") {
    invocation.responder.resolve(host.pinned().value.load());
  } else if (name == "set_pin") {
    auto value = boolean_argument(invocation, "value");
    if (!value) {
      reply_or_reject(invocation, value.error());
      return true;
    }
    apply_pin_state(host, *value, caller);
    invocation.responder.resolve(nullptr);
  } else if (name == "open_devtools") {
    host.windows().open_dev_tools(caller);
    invocation.responder.resolve(nullptr);
  } else if (name == "close_settings") {
    close_settings(host);
    invocation.responder.resolve(nullptr);
  } else if (name == "open_settings") {
    auto update = boolean_argument(invocation, "update");
    if (!update) {
      reply_or_reject(invocation, update.error());
      return true;
    }
    open_settings(host, *update);
    invocation.responder.resolve(nullptr);
  } else if (name == "zoom_window") {
    auto factor = f64_argument(invocation, "scaleFactor");
    if (!factor) {
      reply_or_reject(invocation, factor.error());
      return true;
    }
    // A factor the web view cannot show is refused instead of reaching it.
    if (!std::isfinite(*factor) || *factor <= 0) {
      invocation.responder.reject("invalid args `scaleFactor` for command `zoom_window`: the zoom factor must be a "
                                  "finite number greater than 0");
      return true;
    }
    zoom_window(host, *factor);
    invocation.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

bool invoke_handler(runtime::App& app, runtime::Invocation& invocation) {
  AppCommandHost host(app);
  return dispatch_command(host, invocation);
}

}  // namespace quillvane

#include "commands/dispatcher.hpp"

#include <cmath>

#include "commands/arguments.hpp"
#include "commands/pin.hpp"
#include "commands/settings_window.hpp"

namespace quillvane {

namespace {

void reply_or_reject(const runtime::Invocation& invocation, const runtime::Error& error) {
  invocation.responder.reject(error.message);
}

}  // namespace

bool invoke_handler(runtime::App& app, runtime::Invocation& invocation) {
  const std::string& name = invocation.command;
  const std::string& caller = invocation.caller.window_label;
  Pinned& pinned = *app.state().get<Pinned>();
  // Without a tray the menu steps are skipped and the pin still applies: a
  // refusal here would leave the overlay stuck click-through.
  TrayMenuState* menu = app.state().get<TrayMenuState>();

  if (name == "toggle_pin") {
    apply_pin_state(app, !pinned.value.load(), caller, pinned, menu);
    invocation.responder.resolve(nullptr);
  } else if (name == "get_pin") {
    invocation.responder.resolve(pinned.value.load());
  } else if (name == "set_pin") {
    auto value = boolean_argument(invocation, "value");
    if (!value) {
      reply_or_reject(invocation, value.error());
      return true;
    }
    apply_pin_state(app, *value, caller, pinned, menu);
    invocation.responder.resolve(nullptr);
  } else if (name == "open_devtools") {
    app.windows().open_dev_tools(caller);
    invocation.responder.resolve(nullptr);
  } else if (name == "close_settings") {
    close_settings(app);
    invocation.responder.resolve(nullptr);
  } else if (name == "open_settings") {
    auto update = boolean_argument(invocation, "update");
    if (!update) {
      reply_or_reject(invocation, update.error());
      return true;
    }
    open_settings(app, *update);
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
    zoom_window(app, *factor);
    invocation.responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace quillvane

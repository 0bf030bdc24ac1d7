/*
 * Installs the pin state and its observer into the application state. It applies each pin change
 * in a fixed order: store, broadcast to every page, report to the observer, then set click-through
 * on the given window.
 */
#include "commands/pin.hpp"

#include <memory>

#include "commands/shell_events.hpp"

namespace quillvane {

void manage_pinned(runtime::AppBuilder& builder, bool initial) { builder.manage(Pinned(initial)); }

void observe_pin(runtime::App& app, std::function<void(bool pinned)> on_pin) {
  app.state().add(std::make_shared<PinObserver>(PinObserver{std::move(on_pin)}));
}

void apply_pin_state(CommandHost& host, bool value, const std::string& window_label) {
  host.pinned().value.store(value);
  host.emit(kTogglePin, value);
  host.report_pin(value);
  (void)host.windows().set_click_through(window_label, value);
}

}  // namespace quillvane

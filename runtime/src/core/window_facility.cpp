/*
 * Serves a page's window requests: reading the outer size, resizing, and starting a drag. Command
 * names are mapped to member handlers through the static kCommands table. Each handler first
 * resolves its target with window_of, which already rejects the call when the window is missing.
 * It then forwards to the application's window host, and turns the host's outcome into a resolve
 * or reject, mostly through answer.
 */
#include <cmath>
#include <cstdint>
#include <optional>

#include "builtin_facilities.hpp"
#include "runtime/command_table.hpp"
#include "runtime/window_host.hpp"

namespace runtime {

namespace {

// Success resolves with null, so the page receives no value; a failure rejects with the host
// error's message.
void answer(const Invocation& invocation, const Result<void>& outcome) {
  if (outcome) {
    invocation.responder.resolve(nullptr);
  } else {
    invocation.responder.reject(outcome.error().message);
  }
}

// One dimension of a requested size: a finite number from 0 to a million.
std::optional<double> dimension(const Json& size, const char* key) {
  if (!size.is_object() || !size.contains(key) || !size[key].is_number()) return std::nullopt;
  const double value = size[key].get<double>();
  // NaN, infinities, negatives and anything above a million all yield nothing. The cap also keeps
  // the later uint32 casts in range.
  if (!std::isfinite(value) || value < 0 || value > 1e6) return std::nullopt;
  return value;
}

// "window": the window operations pages may ask for, on the window a call
// names by `label` or else the caller's own.
class WindowFacility final : public CommandTableFacility<WindowFacility> {
 public:
  explicit WindowFacility(FacilityContext& app) : app_(app) {}

  std::string_view name() const override { return "window"; }

 private:
  // The window a command names by `label`; the caller's own window otherwise.
  // Answers "window not found" and gives none when no such window exists.
  std::optional<std::string> window_of(const Arguments& args, const Invocation& invocation) const {
    const Json* named = args.find("label");
    const std::string label =
        named != nullptr && named->is_string() ? named->get<std::string>() : invocation.caller.window_label;
    // A label that is not a string is ignored in favour of the caller's window rather than
    // rejected. Every handler returns right after a nullopt here, because the rejection has
    // already been sent.
    if (!app_.windows().has_window(label)) {
      invocation.responder.reject("window not found");
      return std::nullopt;
    }
    return label;
  }

  void outer_size(const Arguments& args, const Invocation& invocation) {
    const auto label = window_of(args, invocation);
    if (!label) return;
    auto size = app_.windows().outer_size(*label);
    if (!size) return invocation.responder.reject(size.error().message);
    invocation.responder.resolve(Json{{"width", size->width}, {"height", size->height}});
  }

  void set_size(const Arguments& args, const Invocation& invocation) {
    const auto label = window_of(args, invocation);
    if (!label) return;
    WindowHost& windows = app_.windows();
    const Json* value = args.find("value");
    // When both Logical and Physical are present, Logical wins.
    const bool logical = value != nullptr && value->contains("Logical");
    if (!logical && !(value != nullptr && value->contains("Physical"))) {
      return invocation.responder.reject(args.invalid("value", "expected a Logical or Physical size").message);
    }
    const Json& size = (*value)[logical ? "Logical" : "Physical"];
    const auto width = dimension(size, "width");
    const auto height = dimension(size, "height");
    if (!width || !height) return invocation.responder.reject(args.invalid("value", "expected a size").message);
    // Physical sizes are truncated to whole pixels, so 800.7 becomes 800. Logical sizes keep their
    // fraction.
    if (!logical) {
      return answer(invocation, windows.set_physical_size(*label, static_cast<std::uint32_t>(*width),
                                                          static_cast<std::uint32_t>(*height)));
    }
    const Json* temporary = args.find("temporary");
    // Only a literal true selects the temporary logical size. An absent, non-boolean or false
    // value falls through to the ordinary logical size.
    if (temporary != nullptr && temporary->is_boolean() && temporary->get<bool>()) {
      return answer(invocation, windows.set_temporary_logical_size(*label, *width, *height));
    }
    answer(invocation, windows.set_logical_size(*label, *width, *height));
  }

  void start_dragging(const Arguments& args, const Invocation& invocation) {
    const auto label = window_of(args, invocation);
    if (!label) return;
    answer(invocation, app_.windows().start_dragging(*label));
  }

  friend class CommandTableFacility<WindowFacility>;
  // The table and the handlers are private, so the friend declaration above is what lets the
  // CommandTableFacility base reach them.
  static constexpr Command kCommands[] = {
      {"outer_size", &WindowFacility::outer_size},
      {"set_size", &WindowFacility::set_size},
      {"start_dragging", &WindowFacility::start_dragging},
  };

  // Held by reference, so the application context must outlive the facility.
  FacilityContext& app_;
};

}  // namespace

std::unique_ptr<Facility> make_window_facility(FacilityContext& app) { return std::make_unique<WindowFacility>(app); }

}  // namespace runtime

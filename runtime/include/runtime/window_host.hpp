// The window operations the runtime's window layer offers. Every method runs
// on the UI thread only; facilities on worker threads reach it through
// FacilityContext::run_on_main.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bridge_codec.hpp"
#include "runtime/result.hpp"

namespace runtime {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  // Queries.
  virtual Result<PhysicalSize> inner_size(const std::string& label) const = 0;
  // The inner size to remember for the next start: the size before a
  // temporary resize while one is in effect, the inner size otherwise.
  virtual Result<PhysicalSize> inner_size_to_remember(const std::string& label) const { return inner_size(label); }
  virtual Result<PhysicalSize> outer_size(const std::string& label) const = 0;
  virtual Result<PhysicalPosition> outer_position(const std::string& label) const = 0;
  virtual Result<double> scale_factor(const std::string& label) const = 0;
  virtual Result<bool> is_visible(const std::string& label) const = 0;
  virtual Result<bool> is_maximized(const std::string& label) const = 0;
  virtual Result<bool> is_decorated(const std::string& label) const = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  // Whether a compositing manager runs on the screen: without one a
  // transparent window is drawn opaque.
  virtual bool screen_composited() const = 0;

  // Requests; each takes effect before it returns.
  virtual Result<void> set_logical_size(const std::string& label, double width, double height) = 0;
  // A resize a view undoes when it goes away (the error view's): the window
  // state keeps remembering the size from before it until a plain resize.
  virtual Result<void> set_temporary_logical_size(const std::string& label, double width, double height) = 0;
  virtual Result<void> set_physical_size(const std::string& label, std::uint32_t width, std::uint32_t height) = 0;
  virtual Result<void> set_outer_position(const std::string& label, PhysicalPosition position) = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  virtual Result<void> focus(const std::string& label) = 0;
  virtual Result<void> center(const std::string& label) = 0;
  virtual Result<void> maximize(const std::string& label) = 0;
  virtual Result<void> set_fullscreen(const std::string& label, bool fullscreen) = 0;
  virtual Result<void> set_decorations(const std::string& label, bool decorated) = 0;
  virtual Result<void> set_shadow(const std::string& label, bool shadow) = 0;
  virtual Result<void> set_always_on_top(const std::string& label, bool on_top) = 0;
  virtual Result<void> set_click_through(const std::string& label, bool click_through) = 0;
  virtual Result<void> start_dragging(const std::string& label) = 0;
  virtual Result<void> eval_script(const std::string& label, const std::string& script) = 0;
  // Hands `event` to the listener `handler_id` of the page in `label`; a
  // host may gather events into batches, in order.
  virtual Result<void> deliver_event(const std::string& label, std::uint32_t handler_id, const Json& event) = 0;
  virtual void open_dev_tools(const std::string& label) = 0;
  virtual Result<void> set_zoom(const std::string& label, double factor) = 0;
};

}  // namespace runtime

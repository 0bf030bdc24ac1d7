// A window layer for unit tests: windows are records, every request is
// logged as one line ("show settings", "click_through main 1"…).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/window_host.hpp"

namespace test_support {

// One record per window; defaults describe a visible 420x600 window at the origin with scale 1.0.
struct FakeWindow {
  runtime::PhysicalSize inner{420, 600};
  runtime::PhysicalPosition position{0, 0};
  double scale = 1.0;
  bool visible = true;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
  bool click_through = false;
  double zoom = 1.0;
};

class FakeWindowHost : public runtime::WindowHost {
 public:
  // Starts with "main" at the defaults, a hidden 600x400 "settings" window, and one 1920x1080
  // monitor at scale 1.0; tests may replace these public members.
  FakeWindowHost() {
    windows["main"] = FakeWindow{};
    windows["settings"] = FakeWindow{{600, 400}, {0, 0}, 1.0, false};
    monitor_list = {runtime::Monitor{{0, 0}, {1920, 1080}, 1.0}};
  }

  std::map<std::string, FakeWindow> windows;
  std::vector<runtime::Monitor> monitor_list;
  // One line per request, in call order.
  std::vector<std::string> requests;

  bool has_window(const std::string& l) const override { return windows.contains(l); }
  // Labels come out in std::map key order, so "main" before "settings".
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows) out.push_back(label);
    return out;
  }
  // These getters go through at(), which uses map::at and so throws std::out_of_range for an
  // unknown label rather than returning an error.
  runtime::Result<runtime::PhysicalSize> inner_size(const std::string& l) const override { return at(l).inner; }
  // Reports the inner size: these windows have no frame.
  runtime::Result<runtime::PhysicalSize> outer_size(const std::string& l) const override { return at(l).inner; }
  runtime::Result<runtime::PhysicalPosition> outer_position(const std::string& l) const override { return at(l).position; }
  runtime::Result<double> scale_factor(const std::string& l) const override { return at(l).scale; }
  runtime::Result<bool> is_visible(const std::string& l) const override { return at(l).visible; }
  runtime::Result<bool> is_maximized(const std::string& l) const override { return at(l).maximized; }
  runtime::Result<bool> is_decorated(const std::string& l) const override { return at(l).decorated; }
  runtime::Result<bool> is_fullscreen(const std::string& l) const override { return at(l).fullscreen; }
  std::vector<runtime::Monitor> monitors() const override { return monitor_list; }
  bool screen_composited() const override { return true; }

  // Stores the logical size times the window's scale, truncated: 300.7 at scale 2.0 becomes 601.
  // Erasing the saved pre-temporary size means a permanent size ends any temporary one.
  runtime::Result<void> set_logical_size(const std::string& l, double w, double h) override {
    log("size " + l + " " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
    before_temporary.erase(l);
    at(l).inner = {static_cast<std::uint32_t>(w * at(l).scale), static_cast<std::uint32_t>(h * at(l).scale)};
    return runtime::success();
  }
  runtime::Result<void> set_temporary_logical_size(const std::string& l, double w, double h) override {
    // Only the first of a run of temporary sizes saves the prior size, so inner_size_to_remember
    // still returns the size from before the first.
    if (!before_temporary.contains(l)) before_temporary[l] = at(l).inner;
    log("temporary_size " + l + " " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h)));
    at(l).inner = {static_cast<std::uint32_t>(w * at(l).scale), static_cast<std::uint32_t>(h * at(l).scale)};
    return runtime::success();
  }
  runtime::Result<runtime::PhysicalSize> inner_size_to_remember(const std::string& l) const override {
    if (auto it = before_temporary.find(l); it != before_temporary.end()) return it->second;
    return at(l).inner;
  }
  std::map<std::string, runtime::PhysicalSize> before_temporary;
  // Logs only the label, and leaves any saved pre-temporary size in place.
  runtime::Result<void> set_physical_size(const std::string& l, std::uint32_t w, std::uint32_t h) override {
    log("physical_size " + l);
    at(l).inner = {w, h};
    return runtime::success();
  }
  runtime::Result<void> set_outer_position(const std::string& l, runtime::PhysicalPosition p) override {
    log("move " + l + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    at(l).position = p;
    return runtime::success();
  }
  runtime::Result<void> show(const std::string& l) override { return set(l, "show", [](FakeWindow& w) { w.visible = true; }); }
  runtime::Result<void> hide(const std::string& l) override { return set(l, "hide", [](FakeWindow& w) { w.visible = false; }); }
  runtime::Result<void> focus(const std::string& l) override { return set(l, "focus", [](FakeWindow&) {}); }
  runtime::Result<void> center(const std::string& l) override { return set(l, "center", [](FakeWindow&) {}); }
  runtime::Result<void> maximize(const std::string& l) override { return set(l, "maximize", [](FakeWindow& w) { w.maximized = true; }); }
  // The log line carries no flag; the new state shows only in the window's fullscreen field.
  runtime::Result<void> set_fullscreen(const std::string& l, bool f) override {
    return set(l, "fullscreen", [f](FakeWindow& w) { w.fullscreen = f; });
  }
  runtime::Result<void> set_decorations(const std::string& l, bool d) override {
    return set(l, "decorations", d ? "1" : "0", [d](FakeWindow& w) { w.decorated = d; });
  }
  // Shadow and on-top requests are logged and change no field.
  runtime::Result<void> set_shadow(const std::string& l, bool) override { return set(l, "shadow", [](FakeWindow&) {}); }
  runtime::Result<void> set_always_on_top(const std::string& l, bool) override { return set(l, "on_top", [](FakeWindow&) {}); }
  runtime::Result<void> set_click_through(const std::string& l, bool c) override {
    return set(l, "click_through", c ? "1" : "0", [c](FakeWindow& w) { w.click_through = c; });
  }
  runtime::Result<void> start_dragging(const std::string& l) override { return set(l, "drag", [](FakeWindow&) {}); }
  runtime::Result<void> eval_script(const std::string& l, const std::string& s) override {
    return set(l, "eval", s, [](FakeWindow&) {});
  }
  // Each event as "event <label> <handler id> <event JSON>".
  runtime::Result<void> deliver_event(const std::string& l, std::uint32_t handler_id, const runtime::Json& event) override {
    return set(l, "event", std::to_string(handler_id) + " " + event.dump(), [](FakeWindow&) {});
  }
  // Logs directly, without the existence check that set() makes.
  void open_dev_tools(const std::string& l) override { log("devtools " + l); }
  runtime::Result<void> set_zoom(const std::string& l, double f) override {
    return set(l, "zoom", [f](FakeWindow& w) { w.zoom = f; });
  }

 private:
  FakeWindow& at(const std::string& l) { return windows.at(l); }
  const FakeWindow& at(const std::string& l) const { return windows.at(l); }
  void log(std::string line) { requests.push_back(std::move(line)); }
  // Logs "name label", or "name label value", and applies the change.
  template <class F>
  runtime::Result<void> set(const std::string& l, const std::string& name, const std::string& value, F change) {
    if (!windows.contains(l)) return runtime::make_error("window not found: " + l);
    log(value.empty() ? name + " " + l : name + " " + l + " " + value);
    change(at(l));
    return runtime::success();
  }
  template <class F>
  runtime::Result<void> set(const std::string& l, const std::string& name, F change) {
    return set(l, name, std::string(), change);
  }
};

}  // namespace test_support

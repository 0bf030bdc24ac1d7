/*
 * Adapts runtime::App to CommandHost. Windows and events forward to the app. pinned() dereferences
 * the managed Pinned, so manage_pinned must run first. report_pin does nothing when no PinObserver
 * was registered.
 */
#pragma once

#include "commands/command_host.hpp"
#include "runtime/app.hpp"

namespace quillvane {

// The application as the commands and the tray see it.
class AppCommandHost final : public CommandHost {
 public:
  explicit AppCommandHost(runtime::App& app) : app_(app) {}
  runtime::WindowHost& windows() override { return app_.windows(); }
  void emit(const std::string& event, const runtime::Json& payload, const std::string& target) override {
    app_.emit(event, payload, target);
  }
  Pinned& pinned() override { return *app_.state().get<Pinned>(); }
  void report_pin(bool pinned) override {
    if (const PinObserver* observer = app_.state().get<PinObserver>()) observer->on_pin(pinned);
  }

 private:
  runtime::App& app_;
};

}  // namespace quillvane

// The application: the window event loop, the windows and their web views,
// the command bridge, the facilities and the tray, assembled by AppBuilder.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/context.hpp"
#include "runtime/facility.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"
#include "runtime/run_event.hpp"
#include "runtime/state_registry.hpp"
#include "runtime/tray.hpp"
#include "runtime/window_host.hpp"

namespace runtime {

class App;

using SetupHook = std::function<Result<void>(App&)>;
// Answers whether it handled the command; when it did, it has answered it.
using CommandHandler = std::function<bool(App&, Invocation&)>;
using RunCallback = std::function<void(App&, const RunEvent&)>;

// Routes the window toolkit's own messages (GLib, GTK, WebKit) into the log
// under the toolkit's target; call once, before the first of them.
void install_toolkit_log_routing();

struct AppOptions {
  bool automation = false;  // started by a WebDriver (only with RUNTIME_WEBDRIVER)
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  AppBuilder& add_facility(std::unique_ptr<Facility> facility);
  AppBuilder& set_setup_hook(SetupHook hook);
  AppBuilder& set_command_handler(CommandHandler handler);

  // Registers application state; a second value of the same type ends the
  // process, as it is a programming error.
  template <class T>
  AppBuilder& manage(T value) {
    if (!state_.add(std::make_shared<T>(std::move(value)))) {
      std::fprintf(stderr, "state for type '%s' is already being managed\n", type_name<T>().c_str());
      std::exit(101);
    }
    return *this;
  }

  // Creates the event loop and initialises the facilities one by one in
  // registration order; the first failure stops the build.
  Result<std::unique_ptr<App>> build(Context context, AppOptions options = {});

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  SetupHook setup_hook_;
  CommandHandler command_handler_;
  StateRegistry state_;
};

class App : public FacilityContext {
 public:
  ~App() override;

  // Runs the event loop; never returns: the process ends inside it.
  [[noreturn]] void run(RunCallback on_run_event);

  const Context& context() const;
  StateRegistry& state();

  // The tray (UI thread only); `create_tray` registers its menu handler.
  Result<Tray*> create_tray(TrayDescription description);

  // Ends the process at once, without the orderly exit steps.
  [[noreturn]] void exit_now(int code);

  // FacilityContext
  const AppInfo& app_info() const override;
  Result<std::filesystem::path> app_config_dir() const override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  Result<std::filesystem::path> app_log_dir() const override;
  boost::asio::io_context& io() override;
  boost::asio::io_context& socket_io() override;
  void run_on_main(std::function<void()> task) override;
  WindowHost& windows() override;
  void emit(const std::string& event, const Json& payload, const std::string& target = {}) override;
  void request_exit(int code) override;
  void exit_at_once(int code) override;

  struct Impl;

  // Only the builder can make the key, so only the builder makes apps.
  class BuilderKey {
    friend class AppBuilder;
    BuilderKey() = default;
  };
  App(BuilderKey, std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime

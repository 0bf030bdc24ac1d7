// What the application lends its facilities: identity, folders, the worker
// pool, the UI thread and the windows.
#pragma once

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/branding.hpp"
#include "runtime/json.hpp"
#include "runtime/result.hpp"

namespace runtime {

class WindowHost;

struct AppInfo {
  std::string product_name;  // the name users see
  std::string version;       // "0.6.2"
  std::string identifier;    // reverse-domain application identifier
  Branding branding;         // log targets and user agents are named after it
};

class FacilityContext {
 public:
  virtual ~FacilityContext() = default;

  virtual const AppInfo& app_info() const = 0;

  // The application's folders; an error when the user's base folder cannot
  // be determined.
  virtual Result<std::filesystem::path> app_config_dir() const = 0;
  virtual Result<std::filesystem::path> app_local_data_dir() const = 0;
  virtual Result<std::filesystem::path> app_log_dir() const = 0;

  // The worker pool on which facility work (files, say) runs.
  virtual boost::asio::io_context& io() = 0;
  // The one thread on which network connections read and write.
  virtual boost::asio::io_context& socket_io() = 0;

  // Runs `task` on the UI thread: at once when called there, else queued.
  virtual void run_on_main(std::function<void()> task) = 0;

  // The window layer; UI thread only.
  virtual WindowHost& windows() = 0;

  // Emits an event to every page (`target` empty) or to one window label.
  virtual void emit(const std::string& event, const Json& payload, const std::string& target = {}) = 0;

  // Asks the event loop to end in an orderly way with `code` (exit run event,
  // facilities' exit work); never refused.
  virtual void request_exit(int code) = 0;

  // Ends the process with `code` at once, without the exit run events, but
  // through the application's exit path, which removes its own files (the
  // tray's, say). From any thread: the end comes on the UI thread.
  virtual void exit_at_once(int code) = 0;
};

}  // namespace runtime

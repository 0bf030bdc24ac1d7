/*
 * Creates the shell's facilities and registers them with the builder in list order. Raw pointers
 * to two of them are taken before their unique_ptrs move into the list, so they follow the objects
 * rather than the list entries. The window-state pointer is stored as managed state so that
 * save_window_state_now can reach it later, and the log pointer is captured by the single-instance
 * callback.
 */
#include "main/facilities.hpp"

#include "build_settings.hpp"
#include "main/second_instance.hpp"
#include "main/window_state_save.hpp"
#include "runtime/facilities/fs.hpp"
#include "runtime/facilities/http.hpp"
#include "runtime/facilities/log.hpp"
#include "runtime/facilities/os.hpp"
#include "runtime/facilities/process.hpp"
#include "runtime/facilities/shell.hpp"
#include "runtime/facilities/single_instance.hpp"
#include "runtime/facilities/updater.hpp"
#include "runtime/facilities/websocket.hpp"

namespace quillvane {

namespace {

// The window-state facility, reachable by the tray's Quit.
struct WindowStateHandle {
  // Stays null until add_facilities stores the facility made by make_facilities.
  runtime::WindowStateFacility* facility = nullptr;
};

}  // namespace

ShellFacilities make_facilities(runtime::LogSettings log_settings) {
  ShellFacilities made;
  // Tracks size and position, the same flags that save_window_state_now later saves.
  auto window_state = runtime::make_window_state_facility(runtime::kStateSize | runtime::kStatePosition);
  made.window_state = window_state.get();
  auto log = runtime::make_log_facility(std::move(log_settings));
  runtime::LogFacility* log_facility = log.get();

  runtime::UpdaterOptions updater;
  updater.extra_ca_file = build::kExtraCaFile;
  updater.executable_name = "quillvane";  // the package's internal name, the executable's file name
  auto& list = made.in_order;
  // The push order is the registration order, because add_facilities adds the list front to back.
  list.push_back(runtime::make_updater_facility(std::move(updater)));
  list.push_back(std::move(window_state));
  list.push_back(runtime::make_websocket_facility(build::kExtraCaFile));
  list.push_back(runtime::make_fs_facility());
  list.push_back(runtime::make_process_facility());
  list.push_back(runtime::make_shell_facility());
  list.push_back(runtime::make_os_facility());
  list.push_back(runtime::make_http_facility(build::kExtraCaFile));
  list.push_back(std::move(log));
  // Only the process that becomes the running instance applies the log's
  // size rule, so a second launch never deletes the file the running
  // instance writes to.
  list.push_back(runtime::make_single_instance_facility(
      on_second_instance, [log_facility] { return log_facility->apply_size_rule(); }));
  return made;
}

void add_facilities(runtime::AppBuilder& builder, runtime::LogSettings log_settings) {
  ShellFacilities made = make_facilities(std::move(log_settings));
  builder.manage(WindowStateHandle{made.window_state});
  for (auto& facility : made.in_order) builder.add_facility(std::move(facility));
}

runtime::Result<void> save_window_state_now(runtime::App& app) {
  auto* handle = app.state().get<WindowStateHandle>();
  // Without a handle or a facility pointer nothing is saved, and the call still reports success.
  if (handle == nullptr || handle->facility == nullptr) return runtime::success();
  return handle->facility->save(runtime::kStateSize | runtime::kStatePosition);
}

}  // namespace quillvane

#include "main/facilities.hpp"

#include "build_settings.hpp"
#include "main/second_instance.hpp"
#include "main/window_state_save.hpp"
#include "runtime/facilities/basic.hpp"
#include "runtime/facilities/fs.hpp"
#include "runtime/facilities/http.hpp"
#include "runtime/facilities/log.hpp"
#include "runtime/facilities/single_instance.hpp"
#include "runtime/facilities/updater.hpp"
#include "runtime/facilities/websocket.hpp"
#include "runtime/window_state.hpp"

namespace quillvane {

namespace {

// The window-state facility, reachable by the tray's Quit.
struct WindowStateHandle {
  runtime::WindowStateFacility* facility = nullptr;
};

}  // namespace

void add_facilities(runtime::AppBuilder& builder, runtime::LogSettings log_settings) {
  auto window_state = runtime::make_window_state_facility(runtime::kStateSize | runtime::kStatePosition);
  builder.manage(WindowStateHandle{window_state.get()});
  auto log = runtime::make_log_facility(std::move(log_settings));
  runtime::LogFacility* log_facility = log.get();

  runtime::UpdaterOptions updater;
  updater.extra_ca_file = build::kExtraCaFile;
  updater.executable_name = "quillvane";  // the package's internal name, the executable's file name
  builder.add_facility(runtime::make_updater_facility(std::move(updater)));
  builder.add_facility(std::move(window_state));
  builder.add_facility(runtime::make_websocket_facility(build::kExtraCaFile));
  builder.add_facility(runtime::make_fs_facility());
  builder.add_facility(runtime::make_process_facility());
  builder.add_facility(runtime::make_shell_facility());
  builder.add_facility(runtime::make_named_facility("os"));
  builder.add_facility(runtime::make_http_facility(build::kExtraCaFile));
  builder.add_facility(std::move(log));
  // Only the process that becomes the running instance applies the log's
  // size rule, so a second launch never deletes the file the running
  // instance writes to.
  builder.add_facility(runtime::make_single_instance_facility(
      on_second_instance, [log_facility] { return log_facility->apply_size_rule(); }));
}

runtime::Result<void> save_window_state_now(runtime::App& app) {
  auto* handle = app.state().get<WindowStateHandle>();
  if (handle == nullptr || handle->facility == nullptr) return runtime::success();
  return handle->facility->save(runtime::kStateSize | runtime::kStatePosition);
}

}  // namespace quillvane

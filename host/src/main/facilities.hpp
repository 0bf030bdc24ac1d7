// The ten facilities, registered in their fixed order.
#pragma once

#include <memory>
#include <vector>

#include "runtime/app.hpp"
#include "runtime/log.hpp"
#include "runtime/facilities/window_state.hpp"

namespace quillvane {

struct ShellFacilities {
  std::vector<std::unique_ptr<runtime::Facility>> in_order;
  runtime::WindowStateFacility* window_state = nullptr;  // one of them, for the tray's Quit
};

// The facilities in registration order: updater, window state, WebSocket,
// file system, process, link opening, OS information, HTTP, logging, single
// instance.
ShellFacilities make_facilities(runtime::LogSettings log_settings);

void add_facilities(runtime::AppBuilder& builder, runtime::LogSettings log_settings);

}  // namespace quillvane

// The ten facilities, registered in their fixed order.
#pragma once

#include "runtime/app.hpp"
#include "runtime/log.hpp"

namespace quillvane {

void add_facilities(runtime::AppBuilder& builder, runtime::LogSettings log_settings);

}  // namespace quillvane

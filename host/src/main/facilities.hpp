// The ten facilities, registered in their fixed order.
#pragma once

#include "main/logging.hpp"
#include "runtime/app.hpp"

namespace quillvane {

void add_facilities(runtime::AppBuilder& builder, const LogSetup& log_setup);

}  // namespace quillvane

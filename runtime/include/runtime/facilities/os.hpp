// The OS facility ("os"): no commands; it lends every page the values of the
// machine it runs on (line ending, OS type, platform, family, version,
// architecture, executable extension) through the page bootstrap.
#pragma once

#include <memory>

#include "runtime/facility.hpp"

namespace runtime {

std::unique_ptr<Facility> make_os_facility();

}  // namespace runtime

// The facility "process": ends or restarts the program on a page's request.
#pragma once

#include <memory>

#include "runtime/facility.hpp"

namespace runtime {

// "process": `exit` {code} ends the process in an orderly way with that code;
// `restart` starts the program anew, then ends this process the same way.
std::unique_ptr<Facility> make_process_facility();

}  // namespace runtime

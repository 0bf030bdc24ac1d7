// The facility "shell": hands addresses to the desktop's default applications.
#pragma once

#include <memory>

#include "runtime/facility.hpp"

namespace runtime {

// "shell": `open` {path} hands a web address (http, https, mailto, tel) or the
// application configuration folder to the desktop's default handler.
std::unique_ptr<Facility> make_shell_facility();

}  // namespace runtime

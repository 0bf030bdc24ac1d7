// Facilities with little or no state of their own.
#pragma once

#include <memory>
#include <string>

#include "runtime/facility.hpp"

namespace runtime {

// A facility that only takes its place in the registration order; pages get
// no commands from it.
std::unique_ptr<Facility> make_named_facility(std::string name);

// "process": `exit` {code} ends the process in an orderly way with that code;
// `restart` starts the program anew, then ends this process the same way.
std::unique_ptr<Facility> make_process_facility();

// "shell": `open` {path} hands a web address (http, https, mailto, tel) or the
// application configuration folder to the desktop's default handler.
std::unique_ptr<Facility> make_shell_facility();

}  // namespace runtime

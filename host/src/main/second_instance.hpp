#pragma once

#include <string>
#include <vector>

#include "runtime/facility_context.hpp"

namespace quillvane {

// The line a hand-over writes: product name, the argument list in list form
// and the working directory, each separated by ", ", ended by a line feed.
std::string second_instance_line(const std::string& product, const std::vector<std::string>& args,
                                 const std::string& cwd);

void on_second_instance(runtime::FacilityContext& context, std::vector<std::string> args, std::string cwd);

}  // namespace quillvane

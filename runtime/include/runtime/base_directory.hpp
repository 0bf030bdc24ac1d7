// The folders that path variables ("$APPCONFIG"…) and base-directory numbers
// name, for the file facility's scopes and the path commands alike.
#pragma once

#include <cstdint>
#include <filesystem>

#include "runtime/facility_context.hpp"
#include "runtime/result.hpp"
#include "runtime/scope.hpp"

namespace runtime {

// The folders of the path variables for this application: its own folders
// from the context, the user's folders from the XDG base directories.
PathVariables path_variables_for(const FacilityContext& context);

// The folder a `baseDir` number names (13 application configuration, 14 its
// data (the same folder), 15 and 16 local data, 17 log, 21 home, …); an error
// for an unknown number or a folder that cannot be determined.
Result<std::filesystem::path> base_directory(std::int64_t number, const PathVariables& variables);

}  // namespace runtime

// The file facility ("fs"): file access for the pages, held to the file
// scopes the access list hands each command. Every path is checked before
// the disk is touched, and the work runs on the worker pool.
//
// Commands (args as the pages send them; `options.baseDir` names a base
// folder, 13 being the application configuration folder):
//   read_text_file  {path, options?}            -> text
//   read_file       {path, options?}            -> bytes as a number array
//   write_text_file {path, data: text, options?} -> null
//   write_file      {path, data: number array, options?} -> null
//   mkdir           {path, options?: {baseDir?, recursive?}} -> null
//   exists          {path, options?}            -> boolean
//   read_dir        {path, options?}            -> [{name, isDirectory, isFile, isSymlink}]
//   remove          {path, options?: {baseDir?, recursive?}} -> null
//   rename          {oldPath, newPath, options?: {oldPathBaseDir?, newPathBaseDir?}} -> null
// Writes go to a temporary file in the same folder, are flushed to disk and
// then renamed over the target, so the file always holds one complete text.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "runtime/facility.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/scope.hpp"

namespace runtime {

std::unique_ptr<Facility> make_fs_facility();

// The folders of the path variables for this application: its own folders
// from the context, the user's folders from the XDG base directories.
PathVariables path_variables_for(const FacilityContext& context);

// The folder a `baseDir` number names (13 application configuration, 14 its
// data (the same folder), 15 and 16 local data, 17 log, 21 home, …); an error
// for an unknown number or a folder that cannot be determined.
Result<std::filesystem::path> base_directory(std::int64_t number, const PathVariables& variables);

}  // namespace runtime

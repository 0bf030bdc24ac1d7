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
// A read_file of a file that exists but cannot be read is logged (a warning,
// once per failure).
#pragma once

#include <memory>

#include "runtime/base_directory.hpp"
#include "runtime/facility.hpp"

namespace runtime {

std::unique_ptr<Facility> make_fs_facility();

}  // namespace runtime

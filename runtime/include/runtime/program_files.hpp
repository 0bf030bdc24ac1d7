// The running program on disk: its executable, its arguments, the files an
// update is written to beside it and putting one in its place, and starting
// a program once this process is gone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

// Where this process's executable lives (also when the file was replaced
// since the start); an error when it cannot be found.
Result<std::filesystem::path> running_executable();

// The arguments this process was started with, the program's name first.
std::vector<std::string> running_arguments();

// Why this user cannot put a new file in place of `target` (a folder it may
// not write, a read-only file system, another user's file in a sticky
// folder); success when it can.
Result<void> check_replaceable(const std::filesystem::path& target);

// A new, empty file beside `target` (mode 0600), for an update on its way in.
// Its name, "." + the target's name + ".update-" + this process's id + "-"
// + random characters, marks this process as its owner, so that a later
// start removes it if this process is killed before it is gone. The file is
// removed with this object unless it was installed.
class UpdateFile {
 public:
  static Result<UpdateFile> create_beside(const std::filesystem::path& target);

  UpdateFile(UpdateFile&& other) noexcept;
  UpdateFile& operator=(UpdateFile&& other) noexcept;
  UpdateFile(const UpdateFile&) = delete;
  UpdateFile& operator=(const UpdateFile&) = delete;
  ~UpdateFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Puts this file in place of `target` in one step: given mode 0755,
  // flushed to disk and renamed over it, and the folder's entry flushed too.
  // On failure `target` is untouched and the file is removed.
  Result<void> install_over(const std::filesystem::path& target);

 private:
  UpdateFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();

  int fd_ = -1;
  std::filesystem::path path_;
};

// Removes the update files beside `target` whose owner no longer runs.
void remove_abandoned_update_files(const std::filesystem::path& target);

// Starts `program` with `args` (its name first) and this process's
// environment once this process has ended, however it ends; returns as soon
// as the wait has begun. The new program never meets this process, so it
// cannot hand itself over to it as a second launch.
Result<void> start_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace runtime

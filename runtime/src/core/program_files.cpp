#include "runtime/program_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "runtime/leftovers.hpp"

extern char** environ;

namespace runtime {

namespace {

std::string system_error(int code) { return std::strerror(code); }

// What the names of update files beside `target` start with, before the
// owner's process id.
std::string update_file_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}

// Closes every descriptor from `first` on except `keep`; async-signal-safe.
void close_all_from(int first, int keep) {
  if (keep > first) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0);
  ::close_range(static_cast<unsigned>(std::max(first, keep + 1)), UINT_MAX, 0);
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the running program: " + error.message());
  // A file replaced since the start is named with this mark; its path is
  // still where the program lives.
  const std::string text = exe.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.size() > kDeleted.size() && text.compare(text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    return std::filesystem::path(text.substr(0, text.size() - kDeleted.size()));
  }
  return exe;
}

std::vector<std::string> running_arguments() {
  std::vector<std::string> args;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  return args;
}

Result<void> check_replaceable(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  // Replacing is a rename inside the folder: it takes the right to write
  // there, on a file system that is not read-only.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return make_error("the folder " + folder.string() + " cannot be written: " + system_error(errno));
  }
  struct stat folder_status {};
  struct stat target_status {};
  if (::stat(folder.c_str(), &folder_status) != 0 || ::stat(target.c_str(), &target_status) != 0) {
    return make_error("cannot read " + target.string() + ": " + system_error(errno));
  }
  const uid_t user = ::geteuid();
  if ((folder_status.st_mode & S_ISVTX) != 0 && user != 0 && folder_status.st_uid != user &&
      target_status.st_uid != user) {
    return make_error("only its owner may replace " + target.string() + " in the shared folder " + folder.string());
  }
  return success();
}

Result<UpdateFile> UpdateFile::create_beside(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  std::string name = (folder / (owned_name_prefix(update_file_prefix(target)) + "XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return make_error("failed to install the update: cannot create a file in " + folder.string() + ": " +
                      system_error(errno));
  }
  return UpdateFile(fd, name);
}

UpdateFile::UpdateFile(UpdateFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

UpdateFile& UpdateFile::operator=(UpdateFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

UpdateFile::~UpdateFile() { discard(); }

void UpdateFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

Result<void> UpdateFile::install_over(const std::filesystem::path& target) {
  auto give_up = [this](const std::string& what) -> Result<void> {
    const int code = errno;
    discard();
    return make_error("failed to install the update: " + what + ": " + system_error(code));
  };
  if (::fchmod(fd_, 0755) != 0) return give_up("cannot make " + path_.string() + " executable");
  if (::fsync(fd_) != 0) return give_up("cannot flush " + path_.string() + " to disk");
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return give_up("cannot write " + path_.string());
  if (::rename(path_.c_str(), target.c_str()) != 0) return give_up("cannot replace " + target.string());
  path_.clear();

  // The rename itself reaches the disk with the folder's entry.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

void remove_abandoned_update_files(const std::filesystem::path& target) {
  remove_abandoned(target.parent_path(), update_file_prefix(target));
}

Result<void> start_after_exit(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // Everything the child needs is made before the fork: after it, the child
  // may only make async-signal-safe calls, as the parent has other threads.
  const std::string program_text = program.string();
  std::vector<std::string> owned = args.empty() ? std::vector<std::string>{program_text} : args;
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return make_error("cannot start " + program_text + ": " + system_error(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return make_error("cannot start " + program_text + ": " + system_error(code));
  }
  if (pid == 0) {
    // This process's copies of the parent's descriptors (its single-instance
    // lock and socket among them) go at once; the pipe's read end reports
    // the parent's end: it reads end-of-file when the last write end closes,
    // which the parent holds until it ends.
    ::close(pipe_fds[1]);
    close_all_from(3, pipe_fds[0]);
    char byte = 0;
    ssize_t n = 0;
    do {
      n = ::read(pipe_fds[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    ::execve(program_text.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  // The write end stays open until this process ends; its closing starts the program.
  return success();
}

}  // namespace runtime

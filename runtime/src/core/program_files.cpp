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

extern char** environ;

namespace runtime {

namespace {

std::string system_error(int code) { return std::strerror(code); }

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

Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path();
  std::string temporary = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return make_error("failed to install the update: cannot create a file in " + folder.string() + ": " +
                      system_error(errno));
  }
  auto give_up = [&temporary](int fd_to_close, const std::string& what) -> Result<void> {
    const int code = errno;
    if (fd_to_close >= 0) ::close(fd_to_close);
    ::unlink(temporary.c_str());
    return make_error("failed to install the update: " + what + ": " + system_error(code));
  };

  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up(fd, "cannot write " + temporary);
    written += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0) return give_up(fd, "cannot make " + temporary + " executable");
  if (::fsync(fd) != 0) return give_up(fd, "cannot flush " + temporary + " to disk");
  if (::close(fd) != 0) return give_up(-1, "cannot write " + temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return give_up(-1, "cannot replace " + target.string());

  // The rename itself reaches the disk with the folder's entry.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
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

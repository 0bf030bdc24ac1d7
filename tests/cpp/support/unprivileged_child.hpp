// Child processes in tests: part of a test run as an unprivileged user when
// the tests run as root, who may write anywhere (how a folder the user cannot
// write is tested), handing back one text.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace test_support {

// Everything a child writes into the pipe `fd` until it closes it.
inline std::string read_until_closed(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  return text;
}

// The user a root test process becomes in the child ("nobody").
inline constexpr uid_t kUnprivilegedUser = 65534;

// Forks; the child runs `prepare` (still as this process's user), drops to
// `kUnprivilegedUser` when root, runs `body` and ends, handing back what
// `body` returned. Throws when the child fails.
inline std::string in_unprivileged_child(const std::function<std::string()>& body,
                                         const std::function<void()>& prepare = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (prepare) prepare();
    if (::getuid() == 0 && (::setresgid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) != 0 ||
                            ::setresuid(kUnprivilegedUser, kUnprivilegedUser, kUnprivilegedUser) != 0)) {
      ::_exit(2);
    }
    const std::string text = body();
    for (size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(pipe_fds[1], text.data() + sent, text.size() - sent);
      if (n <= 0) ::_exit(3);
      sent += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  const std::string text = read_until_closed(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child process failed");
  return text;
}

}  // namespace test_support

// The log file: appended to line by line, each line written whole under the
// file's lock, so lines of different threads never interleave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/log.hpp"

namespace runtime {

namespace {

// O_APPEND makes every write land at the current end of the file, and O_CLOEXEC keeps the
// descriptor out of child processes; a new file gets mode 0644.
Result<int> open_for_append(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return make_error("cannot open the log file " + path.string() + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

Result<std::unique_ptr<LogFile>> LogFile::open(std::filesystem::path path) {
  auto fd = open_for_append(path);
  if (!fd) return fd.error();
  return std::make_unique<LogFile>(Key{}, std::move(path), *fd);
}

LogFile::~LogFile() { ::close(fd_); }

Result<void> LogFile::write_line(std::string_view line) {
  std::string text;
  // The newline is added before the lock is taken, so each line and its ending go out together
  // under the lock.
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  size_t written = 0;
  // Partial writes are continued and EINTR is retried; an error partway through leaves part of the
  // line written.
  while (written < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::strerror(errno));
    }
    written += static_cast<size_t>(n);
  }
  return success();
}

Result<void> LogFile::apply_size_rule(std::uint64_t max_size) {
  std::lock_guard lock(mutex_);
  struct stat attributes {};
  // A missing file, or any other stat failure, counts as within the size rule.
  if (::stat(path_.c_str(), &attributes) != 0) return success();  // counts as absent
  const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return make_error("cannot open the log file " + path_.string() + " for reading: " + std::strerror(errno));
  struct stat opened {};
  const bool sized = ::fstat(reader, &opened) == 0;
  // errno is saved before close can overwrite it.
  const int size_error = errno;
  ::close(reader);
  if (!sized) return make_error("cannot read the size of the log file " + path_.string() + ": " + std::strerror(size_error));
  // For example, with max_size 1048576 a file of exactly that size stays; one byte more and it is
  // deleted.
  if (static_cast<std::uint64_t>(opened.st_size) <= max_size) return success();
  if (::unlink(path_.c_str()) != 0) {
    return make_error("cannot delete the over-size log file " + path_.string() + ": " + std::strerror(errno));
  }
  // The fresh file is opened before the old descriptor is closed, so if opening fails, fd_ still
  // points to the old, unlinked file.
  auto fresh = open_for_append(path_);
  if (!fresh) return fresh.error();
  ::close(fd_);
  fd_ = *fresh;
  return success();
}

}  // namespace runtime

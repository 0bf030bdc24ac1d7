/*
 * Performs the file facility's disk operations with POSIX calls and std::filesystem. Every failure
 * becomes an Error whose text joins a fixed phrase, the caller's shown path and the system's
 * message. Writes never change the target in place: write_atomically creates a uniquely named
 * dotted temporary beside it, fills and flushes it, then renames it over the target.
 * remove_abandoned_temporaries later deletes those temporaries whose writing process no longer
 * runs. The Descriptor guard closes each opened descriptor on every early return, and both read
 * and write loops retry after EINTR.
 */
#include "fs_operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "runtime/leftovers.hpp"

namespace runtime::fs_ops {

namespace fs = std::filesystem;

namespace {

// Joins phrase, shown path, " with error: " and the system text, so "failed to open file at path:
// " with "a.txt" reads "failed to open file at path: a.txt with error: " followed by that text.
Error failure(std::string_view what, const std::string& shown, const std::string& error) {
  return make_error(std::string(what) + shown + " with error: " + error);
}

std::string errno_text(int error) { return std::strerror(error); }

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result.
  int close() {
    const int result = ::close(fd_);
    // Marking the descriptor closed keeps the destructor from closing the same number a second
    // time, when it may already belong to another open.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// write may accept fewer bytes than asked, so each returned count trims the view and the loop
// sends the rest; a call interrupted by a signal is repeated.
Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

constexpr std::string_view kTemporaryMarker = ".tmp-";

// ".<name>.tmp-<pid>-<random>": the writer's id tells a later start whether
// a temporary that a kill left behind is abandoned.
std::string temporary_name(const fs::path& target) {
  // The counter is shared by all threads and the generator is per thread, so two threads naming
  // the same target at once still differ in the counter part.
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  // Eight hex digits of random plus the counter's low 16 bits as four, e.g. random 0x1a2b3c4d with
  // counter 5 gives "1a2b3c4d0005".
  std::snprintf(suffix, sizeof suffix, "%08x%04x", static_cast<unsigned>(random()), counter++ & 0xffff);
  return "." + target.filename().string() + owned_name_prefix(kTemporaryMarker) + suffix;
}

}  // namespace

Result<std::string> read_bytes(const fs::path& path, const std::string& shown, std::string_view read_failure) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return failure("failed to open file at path: ", shown, errno_text(errno));
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(read_failure, shown, errno_text(errno));
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

Result<void> write_atomically(const fs::path& path, std::string_view data, const std::string& shown) {
  // Refuse what opening the file for writing would refuse.
  struct stat existing {};
  const bool exists_now = ::stat(path.c_str(), &existing) == 0;
  if (exists_now && S_ISDIR(existing.st_mode)) return failure("failed to open file at path: ", shown, errno_text(EISDIR));
  // rename needs write access only to the folder, so without this check a read-only target would
  // be silently replaced instead of refused.
  if (exists_now && ::access(path.c_str(), W_OK) != 0) return failure("failed to open file at path: ", shown, errno_text(errno));

  const fs::path folder = path.parent_path();
  fs::path temporary;
  int fd = -1;
  // O_EXCL makes a name clash with another writer's temporary fail with EEXIST, which draws a
  // fresh name; any other error ends the write at once, and 16 clashes in a row count as EEXIST.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / temporary_name(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return failure("failed to open file at path: ", shown, errno_text(errno));
  }
  if (fd < 0) return failure("failed to open file at path: ", shown, errno_text(EEXIST));
  Descriptor file(fd);

  // Each failure after creation deletes the temporary so it does not linger under the marker name.
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return failure("failed to write bytes to file at path: ", shown, errno_text(error));
  };
  // The replacement keeps the permissions of the file it replaces.
  if (exists_now && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return fail(errno);
  // A write failure already carries its system text in the Error, so it is reported directly
  // instead of through errno.
  if (auto written = write_all(file.get(), data); !written) {
    ::unlink(temporary.c_str());
    return failure("failed to write bytes to file at path: ", shown, written.error().message);
  }
  // Flushing before the rename means a crash leaves the target with either its old content or the
  // whole new one, never a partial file.
  if (::fsync(file.get()) != 0) return fail(errno);
  if (file.close() != 0) return fail(errno);
  // Both names are in the same folder, so the rename replaces the target in one step.
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);

  // The rename itself reaches the disk with the folder.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // When this fails the target already holds the new content, yet the call still reports a write
  // failure.
  if (directory.get() < 0 || ::fsync(directory.get()) != 0) {
    return failure("failed to write bytes to file at path: ", shown, errno_text(errno));
  }
  return success();
}

void remove_abandoned_temporaries(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const size_t marker = name.rfind(kTemporaryMarker);
    // Only dotted names containing the marker qualify; rfind takes the last marker, so a target
    // whose own name contains it is still parsed from the suffix written by temporary_name.
    if (!name.starts_with(".") || marker == std::string::npos) continue;
    const auto owner = owner_of(std::string_view(name).substr(marker), kTemporaryMarker);
    // Names without a readable owner, and those of running processes that may be writing now, are
    // kept; removal errors are ignored.
    if (!owner || process_exists(*owner)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// With recursive, a folder that already exists is not an error; mkdir instead fails with EEXIST,
// and its mode 0777 is reduced by the umask.
Result<void> make_directory(const fs::path& path, bool recursive, const std::string& shown) {
  if (recursive) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return failure("failed to create directory at path: ", shown, error.message());
    return success();
  }
  if (::mkdir(path.c_str(), 0777) != 0) return failure("failed to create directory at path: ", shown, errno_text(errno));
  return success();
}

bool exists(const fs::path& path) {
  struct stat status {};
  // stat follows links, so a dangling link reports false, as does any other stat failure.
  return ::stat(path.c_str(), &status) == 0;
}

Result<Json> read_directory(const fs::path& path, const std::string& shown) {
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return failure("failed to read directory at path: ", shown, error.message());
  std::vector<Json> entries;
  // An error while advancing or reading an entry's own status ends the loop and fails the whole
  // listing below.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::file_status link = it->symlink_status(error);
    if (error) break;
    std::error_code target_error;
    const fs::file_status target = it->status(target_error);  // a dangling link is neither file nor folder
    entries.push_back(Json{{"name", it->path().filename().string()},
                           {"isDirectory", fs::is_directory(target)},
                           {"isFile", fs::is_regular_file(target)},
                           {"isSymlink", fs::is_symlink(link)}});
  }
  if (error) return failure("failed to read directory at path: ", shown, error.message());
  // Names are compared byte by byte, so "B" sorts before "a".
  std::sort(entries.begin(), entries.end(),
            [](const Json& a, const Json& b) { return a.at("name").get<std::string>() < b.at("name").get<std::string>(); });
  return Json(std::move(entries));
}

Result<void> remove_path(const fs::path& path, bool recursive, const std::string& shown) {
  struct stat status {};
  // lstat does not follow links, so a link to a folder is unlinked itself and never recursed into.
  if (::lstat(path.c_str(), &status) != 0) return failure("failed to remove path: ", shown, errno_text(errno));
  if (S_ISDIR(status.st_mode)) {
    if (recursive) {
      std::error_code error;
      fs::remove_all(path, error);
      if (error) return failure("failed to remove directory at path: ", shown, error.message());
      return success();
    }
    if (::rmdir(path.c_str()) != 0) return failure("failed to remove directory at path: ", shown, errno_text(errno));
    return success();
  }
  if (::unlink(path.c_str()) != 0) return failure("failed to remove file at path: ", shown, errno_text(errno));
  return success();
}

Result<void> rename_path(const fs::path& from, const fs::path& to, const std::string& shown_from,
                         const std::string& shown_to) {
  // POSIX rename replaces an existing file at the new path, and fails when the paths lie on
  // different filesystems.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return make_error("failed to rename old path: " + shown_from + " to new path: " + shown_to +
                      " with error: " + errno_text(errno));
  }
  return success();
}

}  // namespace runtime::fs_ops

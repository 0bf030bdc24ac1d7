// The program's own files: the update file beside the program and putting it
// in place, and starting the program again once this process has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "runtime/program_files.hpp"
#include "support/temp_files.hpp"
#include "support/unprivileged_child.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::small_executable;
using test_support::TempFolder;
using test_support::write_file;

// Every file of a folder with its bytes and mode.
std::map<std::string, std::pair<std::string, fs::perms>> snapshot(const fs::path& folder) {
  std::map<std::string, std::pair<std::string, fs::perms>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = {read_file(entry.path()), entry.status().permissions()};
  }
  return files;
}

TEST(UpdateFile, IsNamedForItsOwnerAndReplacesTheTargetInOneStepWithMode0755) {
  TempFolder folder;
  const fs::path target = folder.path() / "quillvane";
  write_file(target, "old program");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const std::string bytes = small_executable();

  auto file = runtime::UpdateFile::create_beside(target);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->path().parent_path(), folder.path());
  EXPECT_EQ(file->path().filename().string().rfind(".quillvane.update-" + std::to_string(::getpid()) + "-", 0), 0u);
  ASSERT_EQ(::write(file->fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Until it is installed, the target is as it was.
  EXPECT_EQ(read_file(target), "old program");
  ASSERT_TRUE(file->install_over(target).ok());
  const auto files = snapshot(folder.path());
  ASSERT_EQ(files.size(), 1u);  // no update file left beside it
  EXPECT_EQ(files.at("quillvane").first, bytes);
  EXPECT_EQ(files.at("quillvane").second, fs::perms(0755));

  // One that is not installed goes with its object.
  { auto dropped = runtime::UpdateFile::create_beside(target); }
  EXPECT_EQ(snapshot(folder.path()).size(), 1u);
}

TEST(UpdateFile, AFolderTheUserCannotWriteIsNamedAndLeftAsItWas) {
  TempFolder folder;
  const fs::path target = folder.path() / "quillvane";
  write_file(target, "old program");
  fs::permissions(folder.path(), fs::perms(0555));
  const auto before = snapshot(folder.path());

  const std::string outcome = test_support::in_unprivileged_child([&target] {
    auto replaceable = runtime::check_replaceable(target);
    auto created = runtime::UpdateFile::create_beside(target);
    return (replaceable ? std::string("replaceable") : replaceable.error().message) + "\n" +
           (created ? std::string("created") : created.error().message);
  });
  EXPECT_EQ(outcome, "the folder " + folder.path().string() + " cannot be written: Permission denied\n" +
                         "failed to install the update: cannot create a file in " + folder.path().string() +
                         ": Permission denied");
  EXPECT_EQ(snapshot(folder.path()), before);
}

// A program started after the end of the process that asked for it finds
// that process gone and its lock free (the single-instance lock is such a
// lock), whichever way the process ended.
TEST(StartAfterExit, TheNewProgramStartsOnlyOnceTheOldProcessHasEnded) {
  TempFolder folder;
  const fs::path report = folder.path() / "report";
  for (const bool ends_by_signal : {false, true}) {
    SCOPED_TRACE(ends_by_signal ? "killed" : "exited");
    fs::remove(report);
    // A lock of its own per round: the previous round's `flock` may still
    // hold its lock for a moment after writing its report line.
    const fs::path lock = folder.path() / (ends_by_signal ? "killed.lock" : "exited.lock");
    const pid_t old_process = ::fork();
    ASSERT_GE(old_process, 0);
    if (old_process == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(2);
      // Ended means reaped or a zombie: `kill -0` answers for a zombie too, and
      // on a loaded machine the test may not have reaped it yet.
      const std::string stat = "/proc/" + std::to_string(::getpid()) + "/stat";
      const std::string script = "state=$(sed 's/.*) //' " + stat + " 2>/dev/null | cut -d' ' -f1); " +
                                 "case \"$state\" in ''|Z|X) echo old-gone;; *) echo old-alive;; esac > " +
                                 report.string() + "; flock -n " + lock.string() + " echo lock-free >> " +
                                 report.string();
      if (!runtime::start_after_exit("/bin/sh", {"sh", "-c", script})) ::_exit(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (ends_by_signal) ::raise(SIGKILL);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(report));  // not while the old process lives
    int status = 0;
    ::waitpid(old_process, &status, 0);
    ASSERT_TRUE(ends_by_signal ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(report).find("lock-free") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(report), "old-gone\nlock-free\n");
  }
}

}  // namespace

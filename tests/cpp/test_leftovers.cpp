// Files named after their owning process: a later start removes those whose
// owner has ended, a killed one not yet collected by its parent included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/leftovers.hpp"

namespace {

namespace fs = std::filesystem;

// A child killed and deliberately not yet collected: a zombie, as a killed
// app is until its launcher waits for it. Collected when the test ends.
class Zombie {
 public:
  Zombie() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
    ::kill(pid_, SIGKILL);
    siginfo_t info{};
    // Waits until it has ended, and leaves it uncollected.
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }
  ~Zombie() { ::waitpid(pid_, nullptr, 0); }
  Zombie(const Zombie&) = delete;
  Zombie& operator=(const Zombie&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST(Leftovers, OwnersAreReadFromNamesAndOnlyRunningOnesCount) {
  EXPECT_EQ(runtime::owner_of("quillvane-tray-123-AbC", "quillvane-tray-"), 123);
  for (const char* name : {"quillvane-tray-123-", "quillvane-tray-123", "quillvane-tray--1-x", "quillvane-tray-x-1",
                           "other-123-x", "quillvane-tray-0-x"}) {
    EXPECT_FALSE(runtime::owner_of(name, "quillvane-tray-").has_value()) << name;
  }
  EXPECT_TRUE(runtime::process_exists(::getpid()));
  EXPECT_TRUE(runtime::process_exists(1));
  const Zombie zombie;
  EXPECT_FALSE(runtime::process_exists(zombie.pid())) << "a killed process that waits to be collected has ended";
}

TEST(Leftovers, AbandonedEntriesAreRemovedAndLiveOnesKept) {
  const fs::path folder = fs::temp_directory_path() / ("leftovers-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const Zombie zombie;
  const std::string mine = runtime::owned_name_prefix("quillvane-tray-") + "live";
  const std::string killed = "quillvane-tray-" + std::to_string(zombie.pid()) + "-killed";
  for (const std::string& name : {mine, killed}) {
    fs::create_directory(folder / name);
    std::ofstream(folder / name / "tray-0.png") << "png";
  }
  std::ofstream(folder / "unrelated") << "kept";

  runtime::remove_abandoned(folder, "quillvane-tray-");

  EXPECT_TRUE(fs::exists(folder / mine));
  EXPECT_FALSE(fs::exists(folder / killed));
  EXPECT_TRUE(fs::exists(folder / "unrelated"));
  fs::remove_all(folder);
}

}  // namespace

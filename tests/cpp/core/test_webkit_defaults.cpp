// The shell's choices of how WebKit runs never override a value the user set
// in the environment, and every choice reaches the web process through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/webkit_defaults.hpp"

namespace {

const std::vector<std::string> kVariables = {runtime::kCpuRenderingVariable,
                                             runtime::kDisableMemoryPressureMonitorVariable,
                                             runtime::kJitAfterWarmUpVariable,
                                             runtime::kJitSoonVariable,
                                             runtime::kGcMarkersVariable,
                                             runtime::kMinCompilerThreadsVariable,
                                             runtime::kMaxCompilerThreadsVariable,
                                             runtime::kMallocArenasVariable};

std::optional<std::string> read(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Puts the process environment back as it was for these variables.
class WebKitDefaults : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& name : kVariables) saved_.push_back(read(name));
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (saved_[i]) setenv(kVariables[i].c_str(), saved_[i]->c_str(), 1);
      else unsetenv(kVariables[i].c_str());
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(WebKitDefaults, FillOnlyWhatTheUserLeftUnset) {
  // Every other variable set by the user, one left unset in turn.
  for (const auto& unset : kVariables) {
    for (const auto& name : kVariables) setenv(name.c_str(), "7", 1);
    unsetenv(unset.c_str());
    runtime::choose_webkit_defaults();
    for (const auto& name : kVariables) {
      const auto value = read(name);
      ASSERT_TRUE(value.has_value()) << name;
      if (name == unset) EXPECT_NE(*value, "7") << name << " was not chosen";
      else EXPECT_EQ(*value, "7") << "the user's " << name << " was overridden";
    }
  }
}

}  // namespace

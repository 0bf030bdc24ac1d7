// The shell's choices of how WebKit runs never override a value the user set
// in the environment, and every choice reaches the web process through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/webkit_defaults.hpp"

namespace {

const auto& kChoices = runtime::kWebkitEnvironmentChoices;

std::optional<std::string> read(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Puts the process environment back as it was for these variables.
class WebKitDefaults : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& choice : kChoices) saved_.push_back(read(choice.name));
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kChoices.size(); ++i) {
      if (saved_[i]) setenv(kChoices[i].name, saved_[i]->c_str(), 1);
      else unsetenv(kChoices[i].name);
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(WebKitDefaults, FillOnlyWhatTheUserLeftUnset) {
  // Every other variable set by the user, one left unset in turn.
  for (const auto& unset : kChoices) {
    for (const auto& choice : kChoices) setenv(choice.name, "7", 1);
    unsetenv(unset.name);
    runtime::choose_webkit_defaults();
    for (const auto& choice : kChoices) {
      const auto value = read(choice.name);
      ASSERT_TRUE(value.has_value()) << choice.name;
      if (&choice == &unset) {
        EXPECT_NE(*value, "7") << choice.name << " was not chosen";
        EXPECT_EQ(*value, choice.value) << choice.name;
      } else {
        EXPECT_EQ(*value, "7") << "the user's " << choice.name << " was overridden";
      }
    }
  }
}

}  // namespace

// Command keys: which keys name a facility command, how one splits into its
// facility and command, and that a written key reads back as written.
#include <gtest/gtest.h>

#include "runtime/command_key.hpp"

namespace {

// The prefix "plugin:" is case-sensitive and required. The key splits at the first bar after the
// prefix, so "plugin:a|b|c" gives command "b|c". An empty facility or command still splits. A
// prefixed key with no bar counts as a facility command that does not split, while facility_of_key
// still returns the text up to the end.
TEST(CommandKey, SplitsAtTheFirstBarAfterThePrefix) {
  struct Case {
    const char* key;
    bool facility_command;
    const char* facility;  // null: the key does not split
    const char* command;
    const char* facility_part;
  };
  const Case cases[] = {
      {"plugin:fs|mkdir", true, "fs", "mkdir", "fs"},
      {"plugin:window-state|restore_state", true, "window-state", "restore_state", "window-state"},
      {"plugin:a|b|c", true, "a", "b|c", "a"},
      {"plugin:|x", true, "", "x", ""},
      {"plugin:fs|", true, "fs", "", "fs"},
      {"plugin:fs", true, nullptr, nullptr, "fs"},
      {"plugin:", true, nullptr, nullptr, ""},
      {"set_pin", false, nullptr, nullptr, ""},
      {"Plugin:fs|mkdir", false, nullptr, nullptr, ""},
      {"fs|mkdir", false, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::is_facility_command(c.key), c.facility_command) << c.key;
    EXPECT_EQ(runtime::facility_of_key(c.key), c.facility_part) << c.key;
    const auto parts = runtime::split_facility_key(c.key);
    ASSERT_EQ(parts.has_value(), c.facility != nullptr) << c.key;
    if (!parts) continue;
    EXPECT_EQ(parts->facility, c.facility) << c.key;
    EXPECT_EQ(parts->command, c.command) << c.key;
  }
}

TEST(CommandKey, AWrittenKeyReadsBackAsWritten) {
  // The written key is the prefix, the facility, a bar and the command.
  EXPECT_EQ(runtime::facility_command_key("path", "resolve_directory"), "plugin:path|resolve_directory");
  // A facility with a hyphen and a command with underscores survive the round trip, since the
  // split looks only for the first bar.
  const std::string key = runtime::facility_command_key("window-state", "save_window_state");
  const auto parts = runtime::split_facility_key(key);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->facility, "window-state");
  EXPECT_EQ(parts->command, "save_window_state");
}

}  // namespace

// The page's command and event tables (ui/src/bridge/commands.ts) held
// against the shell, so a command renamed on one side fails here and not in
// a user's hands: every command a page invokes is granted by the built-in
// access list and answered by the dispatcher or the router, every
// application command is in the page's table, and the events the shell
// sends are in the page's event table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands/dispatcher.hpp"
#include "commands/shell_events.hpp"
#include "config/capability.hpp"
#include "main/facilities.hpp"
#include "runtime/acl.hpp"
#include "runtime/page_origin.hpp"
#include "runtime/router.hpp"
#include "support/fake_facility_context.hpp"

namespace {

std::string page_source() {
  std::ifstream in(std::string(QUILLVANE_SOURCE_DIR) + "/ui/src/bridge/commands.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The `name: "value"` entries of the block `export const <table> = { … } as const;`.
std::map<std::string, std::string> table_entries(const std::string& source, const std::string& table) {
  const size_t start = source.find("export const " + table + " = {");
  const size_t end = source.find("} as const;", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string block = source.substr(start, end - start);
  std::map<std::string, std::string> entries;
  const std::regex entry(R"re((\w+):\s*"([^"]+)")re");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), entry); it != std::sregex_iterator(); ++it) {
    entries[(*it)[1]] = (*it)[2];
  }
  return entries;
}

TEST(PageCommandTable, EveryCommandIsGrantedAndAnswered) {
  const auto commands = table_entries(page_source(), "Commands");
  ASSERT_GT(commands.size(), 10u) << "the command table was not found in commands.ts";

  runtime::Context context;
  context.scheme = "quillvane";
  context.access_list = std::make_shared<const runtime::AccessList>(
      *quillvane::config::build_access_list("https://api.quillvane.dev"));
  test_support::FakeFacilityContext app(std::filesystem::temp_directory_path() /
                                        ("page-commands-" + std::to_string(::getpid())));
  auto facilities = quillvane::make_facilities(runtime::new_log_settings());
  const runtime::Router router(context, app, std::move(facilities.in_order), nullptr);
  const std::string origin = runtime::page_origin(context.scheme);
  const std::string page = origin + "/";
  const auto app_commands = quillvane::app_command_names();

  std::set<std::string> listed_app_commands;
  for (const auto& [name, key] : commands) {
    if (!runtime::is_facility_command(key)) {
      EXPECT_NE(std::find(app_commands.begin(), app_commands.end(), key), app_commands.end())
          << name << ": \"" << key << "\" is no application command";
      listed_app_commands.insert(key);
      continue;
    }
    const bool granted = context.access_list->check_command_access(key, "main", "main", page, origin).ok() ||
                         context.access_list->check_command_access(key, "settings", "settings", page, origin).ok();
    EXPECT_TRUE(granted) << name << ": \"" << key << "\" is granted to neither window";
    EXPECT_TRUE(router.answers(key)) << name << ": nobody answers \"" << key << "\"";
  }
  for (std::string_view command : app_commands) {
    EXPECT_TRUE(listed_app_commands.contains(std::string(command))) << command << " is missing from the page's table";
  }
}

TEST(PageEventTable, HoldsTheEventsTheShellSends) {
  std::set<std::string> names;
  for (const auto& [name, event] : table_entries(page_source(), "Events")) names.insert(event);
  for (const char* sent : quillvane::kShellEvents) {
    EXPECT_TRUE(names.contains(sent)) << sent << " is missing from the page's event table";
  }
}

}  // namespace

// The built-in capability: what each window's page may call, and with which scopes.
#include <gtest/gtest.h>

#include <set>

#include "config/capability.hpp"

namespace {

using runtime::AccessList;
using runtime::Json;

// The API base the list is built from. It comes back as the only fetch scope entry.
constexpr const char* kApi = "https://api.quillvane.dev";
constexpr const char* kMainPage = "quillvane://localhost/index.html";
constexpr const char* kSettingsPage = "quillvane://localhost/#settings";
// Passed as the last argument of every access check.
constexpr const char* kOrigin = "quillvane://localhost";  // the shell's private origin

// Built once on first use and shared by every test. A failed build is recorded by EXPECT_TRUE, yet
// `value()` is still taken.
const AccessList& capability() {
  static const AccessList list = [] {
    auto built = quillvane::config::build_access_list(kApi);
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }();
  return list;
}

// Passes the same label for both window arguments, as a page in its own window would.
bool allowed(const std::string& key, const std::string& window, const std::string& page) {
  return capability().check_command_access(key, window, window, page, kOrigin).ok();
}

// Counts distinct keys across all grants. It also checks that mkdir holds two grants and that
// exactly one key, maximize, is denied.
TEST(Capability, HoldsTheFiftyFourAllowedKeysAndOneDenial) {
  std::set<std::string> keys;
  for (const auto& [key, grants] : capability().allowed()) keys.insert(key);
  EXPECT_EQ(keys.size(), 54u);
  for (const char* key : {"plugin:app|runtime_version", "plugin:path|resolve_directory", "plugin:fs|mkdir",
                          "plugin:tray|set_temp_dir_path", "plugin:window-state|restore_state",
                          "plugin:fs|read_text_file_lines_next", "plugin:http|fetch_cancel"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
  // Its two grants surface later as the read paths followed by the write paths.
  EXPECT_EQ(capability().allowed().at("plugin:fs|mkdir").size(), 2u);
  ASSERT_EQ(capability().denied().size(), 1u);
  EXPECT_EQ(capability().denied().begin()->first, "plugin:window|maximize");
}

struct WindowCase {
  const char* key;
  bool in_main;
  bool in_settings;
};

// gtest prints each parameter through this, so failures name the key.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.key; }

class CapabilityWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(CapabilityWindows, GrantsPerWindow) {
  const WindowCase& c = GetParam();
  EXPECT_EQ(allowed(c.key, "main", kMainPage), c.in_main) << c.key << " in main";
  EXPECT_EQ(allowed(c.key, "settings", kSettingsPage), c.in_settings) << c.key << " in settings";
}

// Only resolve_directory differs between windows. A key in the wrong case, "plugin:FS", is
// refused, so key matching is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Commands, CapabilityWindows,
    testing::Values(WindowCase{"plugin:path|resolve_directory", false, true},
                    WindowCase{"plugin:window|maximize", false, false},
                    WindowCase{"plugin:window|internal_toggle_maximize", false, false},
                    WindowCase{"plugin:app|name", true, true}, WindowCase{"plugin:app|runtime_version", true, true},
                    WindowCase{"plugin:event|listen", true, true}, WindowCase{"plugin:fs|write_text_file", true, true},
                    WindowCase{"plugin:fs|read_text_file", true, true}, WindowCase{"plugin:http|fetch", true, true},
                    WindowCase{"plugin:window|start_dragging", true, true},
                    WindowCase{"plugin:window-state|save_window_state", true, true},
                    WindowCase{"plugin:log|log", false, false}, WindowCase{"plugin:os|platform", false, false},
                    WindowCase{"plugin:webview|create_webview", false, false},
                    WindowCase{"plugin:shell|execute", false, false},
                    WindowCase{"plugin:FS|read_text_file", false, false}));

// A denied key and an unknown window give identical text, so the refusal does not tell them apart.
TEST(Capability, RefusalTextNamesTheKeyAsSent) {
  auto refused = capability().check_command_access("plugin:window|maximize", "main", "main", kMainPage, kOrigin);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Command plugin:window|maximize not allowed by ACL");
  auto unknown_window = capability().check_command_access("plugin:app|name", "intruder", "intruder", kMainPage, kOrigin);
  ASSERT_FALSE(unknown_window.ok());
  EXPECT_EQ(unknown_window.error().message, "Command plugin:app|name not allowed by ACL");
}

// A key without the "plugin:" form passes for any page and window, including empty or malformed
// pages, with no grants.
TEST(Capability, ApplicationCommandsAreNeverChecked) {
  for (const char* page : {kMainPage, "https://evil.example/", "", "garbage"}) {
    for (const char* window : {"main", "settings", "intruder"}) {
      auto checked = capability().check_command_access("set_pin", window, window, page, kOrigin);
      ASSERT_TRUE(checked.ok()) << page;
      EXPECT_TRUE(checked->empty());
    }
  }
}

// Covers a lookalike host that starts with localhost, the http scheme on localhost, a file URL and
// a string that is not a URL.
TEST(Capability, PageOffThePrivateOriginIsRefusedEveryFacilityCommand) {
  const char* foreign_pages[] = {"https://api.quillvane.dev/", "http://localhost/index.html",
                                 "quillvane://localhost.evil.example/", "quillvane://evil/",
                                 "file:///index.html", "about:blank", "not a url"};
  for (const auto& [key, grants] : capability().allowed()) {
    for (const char* page : foreign_pages) {
      for (const char* window : {"main", "settings"}) {
        auto checked = capability().check_command_access(key, window, window, page, kOrigin);
        ASSERT_FALSE(checked.ok()) << key << " from " << page;
        EXPECT_EQ(checked.error().message, "Command " + key + " not allowed by ACL");
      }
    }
  }
}

// Scheme and host match without regard to case, and port, path, query and fragment are ignored.
TEST(Capability, PrivateOriginComparesSchemeAndHostOnly) {
  EXPECT_TRUE(allowed("plugin:app|name", "main", "quillvane://localhost"));
  EXPECT_TRUE(allowed("plugin:app|name", "main", "QUILLVANE://LOCALHOST/channel?x=1#/"));
  EXPECT_TRUE(allowed("plugin:app|name", "main", "quillvane://localhost:8080/"));
}

// Checks each key from the settings window, then asks for scope entries for the facility named in
// the key.
TEST(Capability, ScopesHandedToEachCommand) {
  auto scope_of = [](const std::string& key) {
    auto grants = capability().check_command_access(key, "settings", "settings", kSettingsPage, kOrigin);
    EXPECT_TRUE(grants.ok()) << key;
    return capability().command_scope_entries(*grants, runtime::facility_of_key(key));
  };
  auto paths = [](const runtime::ScopeEntries& entries) {
    std::vector<std::string> out;
    for (const Json& entry : entries.allow) out.push_back(entry.at("path"));
    return out;
  };
  const std::vector<std::string> read = {"$APPCONFIG",    "$APPDATA",    "$APPLOCALDATA",    "$APPCACHE",
                                         "$APPLOG",       "$APPCONFIG/**", "$APPDATA/**", "$APPLOCALDATA/**",
                                         "$APPCACHE/**", "$APPLOG/**"};
  const std::vector<std::string> write = {"$APPCONFIG/*", "$APP", "$APP/*"};
  EXPECT_EQ(paths(scope_of("plugin:fs|read_text_file")), read);
  EXPECT_EQ(paths(scope_of("plugin:fs|write_text_file")), write);
  std::vector<std::string> both = read;
  both.insert(both.end(), write.begin(), write.end());
  // mkdir gets the read list followed by the write list, in that order.
  EXPECT_EQ(paths(scope_of("plugin:fs|mkdir")), both);
  const runtime::ScopeEntries fetch = scope_of("plugin:http|fetch");
  EXPECT_EQ(fetch.allow, (std::vector<Json>{Json{{"url", kApi}}}));
  EXPECT_TRUE(fetch.deny.empty());
  // Granted, but with no scope entries.
  EXPECT_TRUE(scope_of("plugin:app|version").allow.empty());
}

}  // namespace

// The access check's building blocks: label globs, origins, denial and scopes.
#include <gtest/gtest.h>

#include "runtime/acl.hpp"

namespace {

using runtime::AccessList;
using runtime::AccessScope;
using runtime::CommandGrant;
using runtime::GrantOrigin;
using runtime::Json;
using runtime::LabelPattern;

// The private origin the router hands the access list.
constexpr const char* kOrigin = "quillvane://localhost";

// One row of the glob table: the pattern compiled by LabelPattern, the label it is tried on, and
// whether the whole label is expected to match.
struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

// GoogleTest calls this to name a failing parameter, so a failure reads as "m?in" vs "min" and not
// as raw bytes.
void PrintTo(const GlobCase& c, std::ostream* out) { *out << '"' << c.pattern << "\" vs \"" << c.label << '"'; }

class LabelPatternTest : public testing::TestWithParam<GlobCase> {};

// Every pattern in the table must compile; if one does not, the ASSERT stops that row and prints
// the compiler's error message in place of a match result.
TEST_P(LabelPatternTest, Matches) {
  const GlobCase& c = GetParam();
  auto pattern = LabelPattern::compile(c.pattern);
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

// Matching covers the whole label and is case-sensitive: "main" fails on "mainx" and "Main". `*`
// takes any run, including an empty one ("*" matches ""). `?` takes exactly one character, so
// "m?in" fails on "min". Brackets form a set; `!` negates it and `a-b` is a range. A `]` placed
// first in a set is literal, and a backslash makes the next character literal. "a*b*c" on "abcbc"
// must backtrack: if the first star stops at the first "c", "bc" is left over. Only stretching the
// second star to "cb" lets it finish.
INSTANTIATE_TEST_SUITE_P(Globs, LabelPatternTest,
                         testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "mainx", false},
                                         GlobCase{"main", "Main", false}, GlobCase{"main", "", false},
                                         GlobCase{"*", "anything", true}, GlobCase{"*", "", true},
                                         GlobCase{"m?in", "main", true}, GlobCase{"m?in", "min", false},
                                         GlobCase{"set*", "settings", true}, GlobCase{"*ings", "settings", true},
                                         GlobCase{"a*b*c", "aXbYc", true}, GlobCase{"a*b*c", "aXbY", false},
                                         GlobCase{"a*b*c", "abcbc", true}, GlobCase{"[ms]*", "settings", true},
                                         GlobCase{"[ms]*", "other", false}, GlobCase{"[!m]*", "main", false},
                                         GlobCase{"[!m]*", "settings", true}, GlobCase{"win-[0-9]", "win-7", true},
                                         GlobCase{"win-[0-9]", "win-x", false}, GlobCase{"[]]", "]", true},
                                         GlobCase{"\\*", "*", true}, GlobCase{"\\*", "x", false}));

// Compilation refuses, in turn, an unclosed set, a trailing lone backslash and a range whose ends
// are reversed, so a bad pattern never reaches matching.
TEST(LabelPattern, MalformedPatternsAreRefused) {
  EXPECT_FALSE(LabelPattern::compile("[abc").ok());
  EXPECT_FALSE(LabelPattern::compile("abc\\").ok());
  EXPECT_FALSE(LabelPattern::compile("[z-a]").ok());
}

// The "plugin:" prefix is case-sensitive. facility_of_key returns the text between the prefix and
// the bar, and an application command with no prefix gets an empty facility.
TEST(FacilityKeys, FacilityPartAndApplicationCommands) {
  EXPECT_TRUE(runtime::is_facility_command("plugin:fs|mkdir"));
  EXPECT_FALSE(runtime::is_facility_command("set_pin"));
  EXPECT_FALSE(runtime::is_facility_command("Plugin:fs|mkdir"));
  EXPECT_EQ(runtime::facility_of_key("plugin:window-state|filename"), "window-state");
  EXPECT_EQ(runtime::facility_of_key("toggle_pin"), "");
}

// The same label list serves as both the window labels and the webview labels, so the grant
// applies to a caller whose window or webview is named there. A grant that make refuses is
// recorded as a test failure.
CommandGrant grant(std::vector<std::string> labels, GrantOrigin origin, std::optional<std::uint64_t> scope) {
  auto made = CommandGrant::make(labels, labels, std::move(origin), scope);
  EXPECT_TRUE(made.ok());
  return std::move(made).value();
}

// A small list exercising what the built-in one does not: remote grants,
// grants matched by window label only, scopes shared by several grants and a
// facility's global scope.
AccessList sample_list() {
  AccessList::GrantMap allowed;
  // Remote origins are patterns over page URLs, here any page under one host.
  auto remote = GrantOrigin::remote("https://docs.example.com/*");
  EXPECT_TRUE(remote.ok());
  // The origin is the only difference from a local grant, so the remote test shows that origin
  // alone decides.
  allowed["plugin:demo|remote"].push_back(grant({"main"}, *remote, std::nullopt));
  // The window labels ("overlay-*") and webview labels ("never") differ on purpose, so each kind
  // of label can be shown to grant on its own.
  auto by_window = CommandGrant::make({"overlay-*"}, {"never"}, GrantOrigin::local(), std::nullopt);
  allowed["plugin:demo|by_window"].push_back(std::move(*by_window));
  // Three grants on one key name scope ids 1, 2 and 1 again; the repeat checks that a scope is
  // counted once.
  allowed["plugin:demo|scoped"].push_back(grant({"main"}, GrantOrigin::local(), 1));
  allowed["plugin:demo|scoped"].push_back(grant({"main"}, GrantOrigin::local(), 2));
  allowed["plugin:demo|scoped"].push_back(grant({"main"}, GrantOrigin::local(), 1));
  allowed["plugin:demo|denied_too"].push_back(grant({"main"}, GrantOrigin::local(), std::nullopt));
  AccessList::GrantMap denied;
  // The denied grant names "nobody", yet the test below calls as "main" and is still refused. The
  // key's denial wins whatever the labels.
  denied["plugin:demo|denied_too"].push_back(grant({"nobody"}, GrantOrigin::local(), std::nullopt));
  std::map<std::uint64_t, AccessScope> scopes;
  // Scope 1 allows a path glob and denies one path inside it, so it adds to both allow and deny.
  scopes[1] = {{Json{{"path", "$APPLOG/*"}}}, {Json{{"path", "$APPLOG/secret"}}}};
  scopes[2] = {{Json{{"path", "$APPCONFIG/*"}}}, {}};
  std::map<std::string, AccessScope, std::less<>> global;
  // The global scope is keyed by facility name ("demo"), not by command key.
  global["demo"] = {{Json{{"path", "$TEMP/*"}}}, {}};
  return AccessList(std::move(allowed), std::move(denied), std::move(scopes), std::move(global));
}

TEST(AccessList, RemoteGrantAppliesOnlyToMatchingRemotePages) {
  const AccessList list = sample_list();
  // The arguments are the command key, window label, webview label, page URL and the private
  // origin. A local page URL matches no remote pattern, so the third call is refused too.
  EXPECT_TRUE(list.check_command_access("plugin:demo|remote", "main", "main", "https://docs.example.com/a", kOrigin).ok());
  EXPECT_FALSE(list.check_command_access("plugin:demo|remote", "main", "main", "https://evil.example.com/a", kOrigin).ok());
  EXPECT_FALSE(list.check_command_access("plugin:demo|remote", "main", "main", "quillvane://localhost/", kOrigin).ok());
}

TEST(AccessList, GrantAppliesWhenEitherTheWindowOrTheWebViewMatches) {
  const AccessList list = sample_list();
  // Window "overlay-2" matches although webview "x" does not. In the last call, only webview
  // "never" matches.
  EXPECT_TRUE(list.check_command_access("plugin:demo|by_window", "overlay-2", "x", "quillvane://localhost/", kOrigin).ok());
  EXPECT_FALSE(list.check_command_access("plugin:demo|by_window", "main", "main", "quillvane://localhost/", kOrigin).ok());
  EXPECT_TRUE(list.check_command_access("plugin:demo|by_window", "main", "never", "quillvane://localhost/", kOrigin).ok());
}

TEST(AccessList, DeniedKeyIsRefusedWhateverItsGrantsSay) {
  const AccessList list = sample_list();
  // The message names the key as given, with no hint about which rule refused it.
  auto refused = list.check_command_access("plugin:demo|denied_too", "main", "main", "quillvane://localhost/", kOrigin);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Command plugin:demo|denied_too not allowed by ACL");
}

TEST(AccessList, ScopeEntriesAreTheUnionOfDistinctScopesThenTheGlobalOne) {
  const AccessList list = sample_list();
  auto grants = list.check_command_access("plugin:demo|scoped", "main", "main", "quillvane://localhost/", kOrigin);
  ASSERT_TRUE(grants.ok());
  // All three matching grants come back, the duplicate included. Deduplication happens only when
  // scope entries are gathered.
  EXPECT_EQ(grants->size(), 3u);
  // Entries come from the distinct scope ids in first-seen order, 1 then 2, and the facility's
  // global scope is appended last. Scope 1's deny appears once even though two grants name it.
  const runtime::ScopeEntries entries = list.command_scope_entries(*grants, "demo");
  const std::vector<Json> allow = {Json{{"path", "$APPLOG/*"}}, Json{{"path", "$APPCONFIG/*"}},
                                   Json{{"path", "$TEMP/*"}}};
  EXPECT_EQ(entries.allow, allow);
  EXPECT_EQ(entries.deny, (std::vector<Json>{Json{{"path", "$APPLOG/secret"}}}));
}

}  // namespace

// File scopes: the built-in read and write scopes against real folders,
// links, ".." and literal entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/capability.hpp"
#include "runtime/scope.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::Json;
using runtime::ScopeEntries;

// The access list is built once and kept in a function-local static for all tests. at() picks a
// command scope by its number and throws if the number is unknown. Only the allow and deny entries
// are returned.
ScopeEntries built_in_scope(std::uint64_t number) {
  static const runtime::AccessList list = *quillvane::config::build_access_list("https://api.quillvane.dev");
  const runtime::AccessScope& scope = list.command_scopes().at(number);
  return {scope.allow, scope.deny};
}

// The temporary stream creates or truncates the file, writes one byte and closes at the end of the
// statement.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// root/
//   config/ (config.json, sub/, link_out -> ../outside, file_link -> ../outside/target.txt,
//            dangling -> ../outside/new.txt, link_in -> config.json, loop_a <-> loop_b)
//   local/logs/Quillvane.log, local/webview/deep/store
//   outside/target.txt, outside/link_to_config -> ../config
class FileScopeTest : public testing::Test {
 protected:
  // The root's name holds the process id and the test name, so concurrent runs and separate tests
  // never share a folder. remove_all first clears anything left by an earlier run that ended
  // early.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("scope-test-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "config" / "sub");
    fs::create_directories(root_ / "local" / "logs");
    fs::create_directories(root_ / "local" / "webview" / "deep");
    fs::create_directories(root_ / "outside");
    touch(root_ / "config" / "config.json");
    touch(root_ / "config" / "sub" / "config.json");
    touch(root_ / "local" / "logs" / "Quillvane.log");
    touch(root_ / "local" / "webview" / "deep" / "store");
    touch(root_ / "outside" / "target.txt");
    // Link targets are relative and resolve against the link's own folder, so config/link_out
    // leads to root/outside.
    fs::create_directory_symlink("../outside", root_ / "config" / "link_out");
    fs::create_symlink("../outside/target.txt", root_ / "config" / "file_link");
    fs::create_symlink("../outside/new.txt", root_ / "config" / "dangling");
    fs::create_symlink("config.json", root_ / "config" / "link_in");
    // loop_a and loop_b point at each other, so resolving either one never reaches a real file.
    fs::create_symlink("loop_b", root_ / "config" / "loop_a");
    fs::create_symlink("loop_a", root_ / "config" / "loop_b");
    fs::create_directory_symlink("../config", root_ / "outside" / "link_to_config");
    // These are the folders that the $APPCONFIG, $APPLOCALDATA and $APPLOG entries stand for in
    // the tests below.
    variables_.app_config = root_ / "config";
    variables_.app_local_data = root_ / "local";
    variables_.app_log = root_ / "local" / "logs";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The relative path is joined onto the root, so an empty relative path asks for the root folder
  // itself. That lies outside every variable folder.
  bool allowed(const ScopeEntries& scope, const std::string& relative) {
    return runtime::check_file_scope(scope, root_ / relative, variables_).ok();
  }

  fs::path root_;
  runtime::PathVariables variables_;
};

struct PathCase {
  const char* path;  // under the test root
  bool readable;
  bool writable;
};

// The pairs give the built-in read and write scopes' verdicts. The write scope covers only direct
// entries of config, not sub/ or the config folder itself, while the read scope reaches any depth.
// ".." is resolved before matching, even through a missing folder. Through link_out, ".." leaves
// the link's target: config/link_out/.. is the root, so config/link_out/../file_link is
// root/file_link, outside config. An intermediate link is judged by where it leads
// (outside/link_to_config/config.json is config/config.json). The looping link resolves to nothing
// and is refused.
const PathCase kCases[] = {
    {"config/config.json", true, true},
    {"config/new-file.json", true, true},
    {"config/.window-state.json", true, true},
    {"config/sub/config.json", true, false},
    {"config/sub/new.json", true, false},
    {"config", true, false},
    {"config/./config.json", true, true},
    {"config/sub/../config.json", true, true},
    {"config/missing/../config.json", true, true},
    {"config/../outside/target.txt", false, false},
    {"config/sub/../../outside/target.txt", false, false},
    {"config/missing/../../outside/x", false, false},
    {"local", true, false},
    {"local/logs/Quillvane.log", true, false},
    {"local/webview/deep/store", true, false},
    {"outside/target.txt", false, false},
    {"", false, false},
    {"config/link_out/target.txt", false, false},
    {"config/link_out/new.txt", false, false},
    // A link that is the file asked for is followed wherever it leads: the
    // user placed it, since pages cannot make links.
    {"config/file_link", true, true},
    {"config/dangling", true, true},
    {"config/sub/../file_link", true, true},
    {"config/link_out/../file_link", false, false},
    {"config/link_in", true, true},
    {"outside/link_to_config/config.json", true, true},
    {"config/loop_a", false, false},
};

// Each case is checked against both scopes, and a failure message names the scope and the path.
TEST_F(FileScopeTest, BuiltInReadAndWriteScopes) {
  const ScopeEntries read = built_in_scope(quillvane::config::kReadScope);
  const ScopeEntries write = built_in_scope(quillvane::config::kWriteScope);
  for (const PathCase& c : kCases) {
    EXPECT_EQ(allowed(read, c.path), c.readable) << "read " << c.path;
    EXPECT_EQ(allowed(write, c.path), c.writable) << "write " << c.path;
  }
}

TEST_F(FileScopeTest, RefusalNamesTheRequestedPath) {
  const fs::path requested = root_ / "config" / "sub" / "config.json";
  auto refused = runtime::check_file_scope(built_in_scope(quillvane::config::kWriteScope), requested, variables_);
  ASSERT_FALSE(refused.ok());
  // The message carries the path as requested, not its resolved form.
  EXPECT_EQ(refused.error().message, "forbidden path: " + requested.string());
}

// "$APP" is not one of the variables, so these entries are plain text. Even files literally named
// "$APP" under the working directory do not match. The working directory is restored at the end
// because TearDown deletes the root.
TEST_F(FileScopeTest, DollarAppEntriesAreLiteralAndMatchNothing) {
  const ScopeEntries app_only{{Json{{"path", "$APP"}}, Json{{"path", "$APP/*"}}}, {}};
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  touch(root_ / "$APP");
  fs::create_directory(root_ / "$APP-dir");
  EXPECT_FALSE(runtime::check_file_scope(app_only, "$APP", variables_).ok());
  EXPECT_FALSE(runtime::check_file_scope(app_only, root_ / "$APP", variables_).ok());
  EXPECT_FALSE(runtime::check_file_scope(app_only, "/$APP", variables_).ok());
  EXPECT_FALSE(runtime::check_file_scope(app_only, root_ / "config" / "config.json", variables_).ok());
  fs::current_path(cwd);
}

TEST_F(FileScopeTest, DenyEntriesWin) {
  const ScopeEntries scope{{Json{{"path", "$APPCONFIG/**"}}}, {Json{{"path", "$APPCONFIG/sub/**"}}}};
  EXPECT_TRUE(allowed(scope, "config/config.json"));
  EXPECT_FALSE(allowed(scope, "config/sub/config.json"));
}

TEST_F(FileScopeTest, WildcardsStayWithinOneComponentAndDoubleStarSpansDepth) {
  const ScopeEntries star{{Json{{"path", "$APPLOCALDATA/*/deep/*"}}}, {}};
  EXPECT_TRUE(allowed(star, "local/webview/deep/store"));
  EXPECT_FALSE(allowed(star, "local/logs/Quillvane.log"));
  const ScopeEntries middle{{Json{{"path", "$APPLOCALDATA/**/store"}}}, {}};
  EXPECT_TRUE(allowed(middle, "local/webview/deep/store"));
  EXPECT_TRUE(allowed(middle, "local/store"));
  EXPECT_FALSE(allowed(middle, "local/webview/deep/other"));
  const ScopeEntries named{{Json{{"path", "$APPLOG/*.log"}}}, {}};
  EXPECT_TRUE(allowed(named, "local/logs/Quillvane.log"));
  EXPECT_FALSE(allowed(named, "local/logs/Quillvane.txt"));
}

// If the brackets were glob syntax, "cfg[1]" would also match cfg1. Here the variable's value
// matches only the folder with that exact name.
TEST_F(FileScopeTest, VariableFoldersAreLiteralAndCompareResolved) {
  // A folder whose name is glob syntax matches only itself.
  fs::create_directories(root_ / "cfg[1]");
  fs::create_directories(root_ / "cfg1");
  runtime::PathVariables odd = variables_;
  odd.app_config = root_ / "cfg[1]";
  const ScopeEntries write = built_in_scope(quillvane::config::kWriteScope);
  EXPECT_TRUE(runtime::check_file_scope(write, root_ / "cfg[1]" / "config.json", odd).ok());
  EXPECT_FALSE(runtime::check_file_scope(write, root_ / "cfg1" / "config.json", odd).ok());

  // A configuration folder reached through a link is judged by where it leads.
  fs::create_directory_symlink("config", root_ / "alias");
  // alias leads to config. Both the variable folder and the requested path are resolved before
  // they are compared, so the alias and the real path both pass. alias/link_out/x resolves to
  // outside and is refused.
  runtime::PathVariables aliased = variables_;
  aliased.app_config = root_ / "alias";
  EXPECT_TRUE(runtime::check_file_scope(write, root_ / "alias" / "config.json", aliased).ok());
  EXPECT_TRUE(runtime::check_file_scope(write, root_ / "config" / "config.json", aliased).ok());
  EXPECT_FALSE(runtime::check_file_scope(write, root_ / "alias" / "link_out" / "x", aliased).ok());

  // An unknown folder matches nothing.
  runtime::PathVariables unknown = variables_;
  // An empty variable folder matches nothing; it does not stand for the working directory or the
  // root.
  unknown.app_config.clear();
  EXPECT_FALSE(runtime::check_file_scope(write, root_ / "config" / "config.json", unknown).ok());
}

// By default the final link is followed even when its target (new.txt) does not exist. With
// FinalLink::Keep every component except the last is resolved. Expected values use
// canonical(root_) because the temporary folder may itself be reached through a link.
TEST_F(FileScopeTest, ResolvePathFollowsOrKeepsTheFinalLink) {
  auto followed = runtime::resolve_path(root_ / "config" / "dangling");
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(*followed, fs::canonical(root_) / "outside" / "new.txt");
  auto kept = runtime::resolve_path(root_ / "config" / "dangling", runtime::FinalLink::Keep);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, fs::canonical(root_) / "config" / "dangling");
  auto through = runtime::resolve_path(root_ / "config" / "link_out" / ".." / "config" / "x");
  ASSERT_TRUE(through.ok());
  // ".." after a link leaves the link's target, as the system does.
  EXPECT_EQ(*through, fs::canonical(root_) / "config" / "x");
  // The link loop gives an error instead of a path.
  EXPECT_FALSE(runtime::resolve_path(root_ / "config" / "loop_a").ok());
}

}  // namespace

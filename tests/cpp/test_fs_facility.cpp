// The file facility through its command interface, under the built-in
// capability's scopes, with a fake context (folders below a temporary root).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "config/capability.hpp"
#include "runtime/facilities/fs.hpp"
#include "support/fake_facility_context.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::Json;
using runtime::Reply;

// Base-directory codes sent as options.baseDir. In these tests, paths given with kAppConfig
// resolve under config_ and paths given with kAppLog under root_/local/logs, as the expected error
// texts and files show.
constexpr int kAppConfig = 13;
constexpr int kAppLog = 17;

// Reads in binary mode so file content is compared byte for byte, with no newline translation.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reply together with the thread that ran the responder, which WorkRunsOnTheWorkerPool
// compares with the test thread.
struct Answer {
  Reply reply;
  std::thread::id thread;
};

class FsFacilityTest : public testing::Test {
 protected:
  // The root folder name includes the process id and the test name so concurrent or repeated runs
  // do not share folders. It is removed first to clear anything left by an aborted run. config_ is
  // only a path here; tests create it when they need it.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("fs-facility-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    config_ = root_ / "config";
    context_ = std::make_unique<test_support::FakeFacilityContext>(root_);
    facility_ = runtime::make_fs_facility();
    ASSERT_EQ(facility_->name(), "fs");
    ASSERT_TRUE(facility_->init(*context_, nullptr).ok());
  }
  void TearDown() override {
    // The facility is released before the context it was initialised with, and both before their
    // folder is deleted.
    facility_.reset();
    context_.reset();
    fs::remove_all(root_);
  }

  // Runs one command as the bridge would: checked against the built-in
  // capability, with the scope entries its grants name.
  std::future<Answer> start(const std::string& command, Json args, const std::string& window = "main") {
    // Built once for all tests and dereferenced without a check, so the built-in capability must
    // always build.
    static const runtime::AccessList capability = *quillvane::config::build_access_list("https://api.quillvane.dev");
    const std::string key = "plugin:fs|" + command;
    runtime::ScopeEntries scope;
    // If the capability denies the command, scope stays empty but the facility is still invoked.
    // Refusals then come from the facility's own scope check, which is what the tests observe.
    if (auto grants = capability.check_command_access(key, window, window, "quillvane://localhost/", "quillvane://localhost")) {
      scope = capability.command_scope_entries(*grants, "fs");
    }
    // The promise is shared because the responder may run later, on another thread, after start
    // has returned.
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = answer->get_future();
    runtime::Invocation invocation{key,
                                   runtime::Caller{window, window, "quillvane://localhost/"},
                                   std::move(args),
                                   runtime::Responder([answer](Reply reply) {
                                     answer->set_value(Answer{std::move(reply), std::this_thread::get_id()});
                                   }),
                                   std::move(scope),
                                   {}};
    facility_->invoke(command, std::move(invocation));
    return future;
  }

  Reply call(const std::string& command, Json args) {
    auto future = start(command, std::move(args));
    // A bounded wait, so a facility that never answers shows up as a failure naming the command.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << command;
    return future.get().reply;
  }

  // Merges extra into the arguments. update replaces top-level keys, so an "options" entry in
  // extra replaces the whole options object; that is why callers passing options repeat baseDir.
  static Json in_config(const std::string& path, Json extra = Json::object()) {
    Json args = {{"path", path}, {"options", {{"baseDir", kAppConfig}}}};
    args.update(extra);
    return args;
  }

  void expect_error(const Reply& reply, const std::string& text) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, text);
  }

  fs::path root_;
  fs::path config_;
  std::unique_ptr<test_support::FakeFacilityContext> context_;
  std::unique_ptr<runtime::Facility> facility_;
};

TEST_F(FsFacilityTest, ConfigurationFileRoundTrip) {
  const std::string shown = (config_ / "config.json").string();
  // First run: no folder, so neither read nor write can open the file.
  expect_error(call("read_text_file", in_config("config.json")),
               "failed to open file at path: " + shown + " with error: No such file or directory");
  expect_error(call("write_text_file", in_config("config.json", {{"data", "{}"}})),
               "failed to open file at path: " + shown + " with error: No such file or directory");
  Reply exists = call("exists", in_config("config.json"));
  ASSERT_TRUE(exists.ok) << exists.error;
  EXPECT_EQ(exists.value, false);

  // An absolute path inside the configuration folder with recursive, creating config_ itself.
  Reply made = call("mkdir", {{"path", config_.string()}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_TRUE(fs::is_directory(config_));

  // Includes a non-ASCII character to check that UTF-8 text round-trips unchanged.
  const std::string text = "{\n  \"pin\": false,\n  \"name\": \"Zoë\"\n}";
  Reply written = call("write_text_file", in_config("config.json", {{"data", text}}));
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_TRUE(written.value.is_null());
  EXPECT_EQ(read_file(config_ / "config.json"), text);

  Reply read = call("read_text_file", in_config("config.json"));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, text);
  EXPECT_EQ(call("exists", in_config("config.json")).value, true);
}

// The scope allows writes only directly in the configuration folder, but allows reads below it.
// The refused write names the resolved path and leaves the file as it was.
TEST_F(FsFacilityTest, SubfolderFileIsReadableButNotWritable) {
  fs::create_directories(config_ / "sub");
  std::ofstream(config_ / "sub" / "config.json") << "inner";
  const std::string shown = (config_ / "sub" / "config.json").string();
  expect_error(call("write_text_file", in_config("sub/config.json", {{"data", "x"}})), "forbidden path: " + shown);
  EXPECT_EQ(read_file(config_ / "sub" / "config.json"), "inner");
  Reply read = call("read_text_file", in_config("sub/config.json"));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, "inner");
}

// Each request must fail with "forbidden path: " and leave every file outside the configuration
// folder as it was. The cases are an absolute outside path, a parent-folder escape, a folder link
// pointing out, an embedded NUL, and a relative path with no base.
TEST_F(FsFacilityTest, RefusedPathsAreNeverTouched) {
  fs::create_directories(config_);
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "target.txt") << "untouched";
  // A folder link inside config_ pointing outside. Paths through it are refused even for reading.
  fs::create_directory_symlink(root_ / "outside", config_ / "folder-link");

  const std::pair<std::string, Json> refused[] = {
      {"write_text_file", {{"path", (root_ / "outside" / "x.json").string()}, {"data", "x"}}},
      {"write_text_file", in_config("../outside/y.json", {{"data", "x"}})},
      {"write_text_file", in_config("folder-link/target.txt", {{"data", "overwritten"}})},
      {"write_text_file", in_config("folder-link/new.txt", {{"data", "created"}})},
      {"read_text_file", in_config("folder-link/target.txt")},
      {"mkdir", {{"path", (root_ / "outside" / "made").string()}, {"options", {{"recursive", true}}}}},
      {"exists", {{"path", (root_ / "outside" / "target.txt").string()}}},
      {"write_text_file", in_config(std::string("ok.json\0/../../outside/z", 25), {{"data", "x"}})},
      {"write_text_file", {{"path", "config.json"}, {"data", "relative to the working folder"}}},
  };
  for (const auto& [command, args] : refused) {
    Reply reply = call(command, args);
    EXPECT_FALSE(reply.ok) << command << " " << args.dump();
    EXPECT_TRUE(reply.error.starts_with("forbidden path: ")) << reply.error;
  }
  EXPECT_EQ(read_file(root_ / "outside" / "target.txt"), "untouched");
  EXPECT_FALSE(fs::exists(root_ / "outside" / "new.txt"));
  EXPECT_FALSE(fs::exists(root_ / "outside" / "x.json"));
  EXPECT_FALSE(fs::exists(root_ / "outside" / "made"));
  EXPECT_FALSE(fs::exists(config_ / "ok.json"));
}

// Unlike folder links, links to single files in the configuration folder are followed for both
// reading and writing. This holds even when the target does not exist yet, in which case writing
// creates it where the link points. The link itself must survive the write.
TEST_F(FsFacilityTest, AConfigurationFileLinkedInByTheUserIsReadAndWrittenWhereItLies) {
  // Settings files kept together elsewhere and linked into the folder.
  const fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(config_);
  fs::create_directories(dotfiles);
  std::ofstream(dotfiles / "config.json") << R"({"pin": true})";
  fs::create_symlink(dotfiles / "config.json", config_ / "config.json");
  fs::create_symlink(dotfiles / "later.json", config_ / "later.json");  // its file does not exist yet

  const Reply read = call("read_text_file", in_config("config.json"));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, R"({"pin": true})");
  ASSERT_TRUE(call("write_text_file", in_config("config.json", {{"data", R"({"pin": false})"}})).ok);
  ASSERT_TRUE(call("write_text_file", in_config("later.json", {{"data", "new"}})).ok);

  EXPECT_TRUE(fs::is_symlink(config_ / "config.json"));  // the user's link stays
  EXPECT_EQ(read_file(dotfiles / "config.json"), R"({"pin": false})");
  EXPECT_EQ(read_file(dotfiles / "later.json"), "new");
  EXPECT_TRUE(call("exists", in_config("config.json")).value.get<bool>());
}

// The log folder is in the read scope but not the write scope, so even an empty write is refused.
TEST_F(FsFacilityTest, LogFolderIsReadableAndNotWritable) {
  fs::create_directories(root_ / "local" / "logs");
  std::ofstream(root_ / "local" / "logs" / "Quillvane.log") << "[line]\n";
  Reply read = call("read_text_file", {{"path", "Quillvane.log"}, {"options", {{"baseDir", kAppLog}}}});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value, "[line]\n");
  Reply write = call("write_text_file", {{"path", "Quillvane.log"}, {"data", ""}, {"options", {{"baseDir", kAppLog}}}});
  expect_error(write, "forbidden path: " + (root_ / "local" / "logs" / "Quillvane.log").string());
}

// Bytes that are not valid UTF-8 make read_text_file fail. Only the prefix is checked because the
// decoder's detail text may vary.
TEST_F(FsFacilityTest, TextThatIsNotUtf8IsRefused) {
  fs::create_directories(config_);
  std::ofstream(config_ / "config.json", std::ios::binary) << "ok\xff\xfe";
  const Reply reply = call("read_text_file", in_config("config.json"));
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error.starts_with("failed to read file as text at path: " + (config_ / "config.json").string() +
                                      " with error: "))
      << reply.error;
}

// Missing and mistyped arguments name the key. An unknown base code and a command the facility
// does not offer get their own texts; the latter includes the full "plugin:fs|" key.
TEST_F(FsFacilityTest, ArgumentErrorsNameTheKey) {
  expect_error(call("read_text_file", Json::object()),
               "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
  fs::create_directories(config_);
  expect_error(call("write_text_file", in_config("config.json")),
               "invalid args `data` for command `write_text_file`: command write_text_file missing required key data");
  expect_error(call("write_text_file", in_config("config.json", {{"data", 5}})),
               "invalid args `data` for command `write_text_file`: expected a string");
  Reply unknown_base = call("read_text_file", {{"path", "x"}, {"options", {{"baseDir", 99}}}});
  expect_error(unknown_base, "unknown base directory 99");
  Reply not_here = call("copy_file", Json::object());
  expect_error(not_here, "Command plugin:fs|copy_file not found");
}

// A short write over a 5000-byte file must leave exactly "short", keep mode 0640, and leave
// config.json as the only entry in the folder, so no temporary file remains.
TEST_F(FsFacilityTest, WriteReplacesWholeFileKeepsItsModeAndLeavesNoTemporaryFile) {
  fs::create_directories(config_);
  std::ofstream(config_ / "config.json") << std::string(5000, 'o');
  ::chmod((config_ / "config.json").c_str(), 0640);
  ASSERT_TRUE(call("write_text_file", in_config("config.json", {{"data", "short"}})).ok);
  EXPECT_EQ(read_file(config_ / "config.json"), "short");
  // Zero-initialised so a failed stat cannot leave stray bits for the mode check.
  struct stat status {};
  ASSERT_EQ(::stat((config_ / "config.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1);
}

// A write that fails on the way leaves the earlier content whole.
TEST_F(FsFacilityTest, FailedWriteKeepsThePreviousText) {
  fs::create_directories(config_);
  std::ofstream(config_ / "config.json") << "previous";
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const Reply reply = call("write_text_file", in_config("config.json", {{"data", std::string(5000, 'n')}}));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error.starts_with("failed to write bytes to file at path: " + (config_ / "config.json").string() +
                                      " with error: "))
      << reply.error;
  // The old text is intact and no partial or temporary file is left beside it.
  EXPECT_EQ(read_file(config_ / "config.json"), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1);
}

// Overlapping saves of both windows: every read sees one complete text, and
// the file ends as one of them.
TEST_F(FsFacilityTest, OverlappingWritesAndReadsSeeOnlyWholeTexts) {
  fs::create_directories(config_);
  std::set<std::string> texts;
  for (int i = 0; i < 24; ++i) texts.insert("{\"save\": " + std::to_string(i) + ", \"pad\": \"" + std::string(i * 700, 'p') + "\"}");
  ASSERT_TRUE(call("write_text_file", in_config("config.json", {{"data", *texts.begin()}})).ok);
  std::vector<std::future<Answer>> pending;
  for (const std::string& text : texts) {
    pending.push_back(start("write_text_file", in_config("config.json", {{"data", text}})));
    pending.push_back(start("read_text_file", in_config("config.json")));
  }
  for (auto& future : pending) {
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Reply reply = future.get().reply;
    ASSERT_TRUE(reply.ok) << reply.error;
    // Writes reply with null; only the read results are checked against the set.
    if (reply.value.is_string()) {
      EXPECT_TRUE(texts.count(reply.value.get<std::string>()));
    }
  }
  EXPECT_TRUE(texts.count(read_file(config_ / "config.json")));
  EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1);
}

// The responder must run on another thread, showing the work is not done on the calling thread.
TEST_F(FsFacilityTest, WorkRunsOnTheWorkerPool) {
  fs::create_directories(config_);
  auto future = start("exists", in_config("config.json"));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(future.get().thread, std::this_thread::get_id());
}

TEST_F(FsFacilityTest, BytesDirectoriesRemovalAndRenaming) {
  fs::create_directories(config_);
  // Byte values 0 to 255 round-trip exactly; 256 makes the whole array invalid.
  ASSERT_TRUE(call("write_file", in_config("data.bin", {{"data", {0, 1, 254, 255}}})).ok);
  Reply bytes = call("read_file", in_config("data.bin"));
  ASSERT_TRUE(bytes.ok) << bytes.error;
  EXPECT_EQ(bytes.value, Json({0, 1, 254, 255}));
  expect_error(call("write_file", in_config("data.bin", {{"data", {256}}})),
               "invalid args `data` for command `write_file`: expected an array of bytes");

  // Folders may be made at any depth inside the application's folders.
  ASSERT_TRUE(call("mkdir", in_config("deep/er", {{"options", {{"baseDir", kAppConfig}, {"recursive", true}}}})).ok);
  ASSERT_TRUE(call("remove", in_config("deep", {{"options", {{"baseDir", kAppConfig}, {"recursive", true}}}})).ok);
  ASSERT_TRUE(call("mkdir", in_config("folder")).ok);
  // A second mkdir without recursive fails with the OS error for an existing folder.
  expect_error(call("mkdir", in_config("folder")),
               "failed to create directory at path: " + (config_ / "folder").string() + " with error: File exists");
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "keep.txt") << "keep";
  // A link to a file outside, to see how the listing and remove treat links.
  fs::create_symlink(root_ / "outside" / "keep.txt", config_ / "to-outside");

  Reply listing = call("read_dir", {{"path", ""}, {"options", {{"baseDir", kAppConfig}}}});
  ASSERT_TRUE(listing.ok) << listing.error;
  const Json expected = Json::parse(R"([
    {"name": "data.bin", "isDirectory": false, "isFile": true, "isSymlink": false},
    {"name": "folder", "isDirectory": true, "isFile": false, "isSymlink": false},
    {"name": "to-outside", "isDirectory": false, "isFile": true, "isSymlink": true}])");
  // The comparison is order-sensitive. A link to a file is reported with isFile and isSymlink both
  // true.
  EXPECT_EQ(listing.value, expected);

  // A link is removed itself; its target stays.
  ASSERT_TRUE(call("remove", in_config("to-outside")).ok);
  EXPECT_FALSE(fs::is_symlink(config_ / "to-outside"));
  EXPECT_EQ(read_file(root_ / "outside" / "keep.txt"), "keep");

  Reply renamed = call("rename", {{"oldPath", "data.bin"}, {"newPath", "data.old"},
                                  {"options", {{"oldPathBaseDir", kAppConfig}, {"newPathBaseDir", kAppConfig}}}});
  ASSERT_TRUE(renamed.ok) << renamed.error;
  EXPECT_TRUE(fs::exists(config_ / "data.old"));
  // Renaming within the folder succeeds. Moving into a subfolder is refused because writes are
  // allowed only at the top level, and the refusal names the destination.
  Reply out_of_scope = call("rename", {{"oldPath", "data.old"}, {"newPath", "folder/data.old"},
                                       {"options", {{"oldPathBaseDir", kAppConfig}, {"newPathBaseDir", kAppConfig}}}});
  expect_error(out_of_scope, "forbidden path: " + (config_ / "folder" / "data.old").string());
  ASSERT_TRUE(call("remove", in_config("folder")).ok);
  EXPECT_FALSE(fs::exists(config_ / "folder"));
}

}  // namespace

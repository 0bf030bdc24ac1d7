// The logging facility and the log file: folder, size rule, process-wide
// installation, failure reports and whole lines under concurrency.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "runtime/facilities/log.hpp"
#include "support/fake_facility_context.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::LevelFilter;
using runtime::LogLevel;

// Reads in binary mode, so the byte counts and the 'x' prefixes compared below are exactly what is
// on disk.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records go only to the log-folder target, and the "quillvane" target is held at Info; other
// targets keep the default level, which the first test shows lets a Trace record from "elsewhere"
// through.
runtime::LogSettings file_only_settings() {
  runtime::LogSettings settings = runtime::new_log_settings();
  runtime::set_log_targets(settings, {runtime::LogTarget{runtime::LogTarget::Kind::LogDir, {}}});
  runtime::set_target_level(settings, "quillvane", LevelFilter::Info);
  return settings;
}

// Each test gets its own root, named after the process id and the test, so no two tests share a
// log file; the fake context puts the log at root/local/logs/Quillvane.log.
class LogFacilityTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("log-facility-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run left behind if it stopped before TearDown.
    fs::remove_all(root_);
    context_ = std::make_unique<test_support::FakeFacilityContext>(root_);
    log_path_ = root_ / "local" / "logs" / "Quillvane.log";
  }
  void TearDown() override {
    context_.reset();
    fs::remove_all(root_);
  }
  // Fills the log with `size` bytes of 'x', so the tests can check exactly which old bytes
  // survive; the folder is made first because nothing exists before init.
  void write_existing(size_t size) {
    fs::create_directories(log_path_.parent_path());
    std::ofstream(log_path_, std::ios::binary) << std::string(size, 'x');
  }

  fs::path root_;
  fs::path log_path_;
  std::unique_ptr<test_support::FakeFacilityContext> context_;
};

// The process logger exists only between a successful init and the facility's end: records written
// before or after it reach no file, and the global maximum reads Trace while it is installed and
// Off afterwards.
TEST_F(LogFacilityTest, CreatesTheFolderAndWritesThroughTheProcessLogger) {
  runtime::write_log(LogLevel::Error, "quillvane", "before the facility");
  {
    runtime::LogFacility facility(file_only_settings());
    EXPECT_EQ(facility.name(), "log");
    ASSERT_TRUE(facility.init(*context_, nullptr).ok());
    EXPECT_EQ(facility.log_file_path(), log_path_);
    EXPECT_EQ(runtime::global_max_level(), LevelFilter::Trace);
    runtime::write_log(LogLevel::Info, "quillvane", "Hello");
    // Debug is below the Info filter on "quillvane", so this record is dropped; the Trace record
    // from "elsewhere" is kept.
    runtime::write_log(LogLevel::Debug, "quillvane", "dropped by the target's filter");
    runtime::write_log(LogLevel::Trace, "elsewhere", "kept");
  }
  EXPECT_EQ(runtime::global_max_level(), LevelFilter::Off);
  runtime::write_log(LogLevel::Error, "quillvane", "after the facility");
  const std::string text = read_file(log_path_);
  EXPECT_EQ(text.find("before the facility"), std::string::npos);
  EXPECT_EQ(text.find("after the facility"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  // A line reads [date][time][target][LEVEL] message; the leading ']' closes the time field.
  EXPECT_NE(text.find("][quillvane][INFO] Hello\n"), std::string::npos);
  EXPECT_NE(text.find("][elsewhere][TRACE] kept\n"), std::string::npos);
}

TEST_F(LogFacilityTest, AppendsToAnExistingFile) {
  // 10 bytes is well under the size limit, so the size rule keeps the file and the new line
  // follows the old bytes.
  write_existing(10);
  runtime::LogFacility facility(file_only_settings());
  ASSERT_TRUE(facility.init(*context_, nullptr).ok());
  ASSERT_TRUE(facility.apply_size_rule().ok());
  runtime::write_log(LogLevel::Warn, "quillvane", "appended");
  const std::string text = read_file(log_path_);
  EXPECT_EQ(text.substr(0, 10), std::string(10, 'x'));
  EXPECT_NE(text.find("appended\n"), std::string::npos);
}

// Both sides of the limit: 40000 bytes is kept and appended to, while 40001 bytes is emptied by
// apply_size_rule before any new record is written.
TEST_F(LogFacilityTest, SizeRuleKeepsFortyThousandBytesAndReplacesMore) {
  write_existing(40000);
  {
    runtime::LogFacility facility(file_only_settings());
    ASSERT_TRUE(facility.init(*context_, nullptr).ok());
    ASSERT_TRUE(facility.apply_size_rule().ok());
    runtime::write_log(LogLevel::Info, "quillvane", "kept file");
  }
  std::string text = read_file(log_path_);
  EXPECT_EQ(text.substr(0, 40000), std::string(40000, 'x'));
  EXPECT_NE(text.find("kept file\n"), std::string::npos);

  write_existing(40001);
  {
    runtime::LogFacility facility(file_only_settings());
    ASSERT_TRUE(facility.init(*context_, nullptr).ok());
    ASSERT_TRUE(facility.apply_size_rule().ok());
    // The old file is emptied at once, not on the first write.
    EXPECT_EQ(fs::file_size(log_path_), 0u);
    runtime::write_log(LogLevel::Info, "quillvane", "new file");
  }
  text = read_file(log_path_);
  EXPECT_EQ(text.find('x'), std::string::npos);
  // The whole file must be exactly one line, so none of the old content is left.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[[^\]]+\]\[[^\]]+\]\[quillvane\]\[INFO\] new file\n)"))) << text;
}

// A second launch opens the log too; without the size rule it leaves the
// running instance's over-size file in place and appends to it.
TEST_F(LogFacilityTest, InitAloneNeverDeletesAnOverSizeFile) {
  // 50000 bytes is over the limit, yet init alone keeps all of it and appends after it.
  write_existing(50000);
  runtime::LogFacility second_launch(file_only_settings());
  ASSERT_TRUE(second_launch.init(*context_, nullptr).ok());
  runtime::write_log(LogLevel::Info, "quillvane", "from the second launch");
  const std::string text = read_file(log_path_);
  EXPECT_EQ(text.substr(0, 50000), std::string(50000, 'x'));
  EXPECT_NE(text.find("from the second launch\n"), std::string::npos);
}

TEST_F(LogFacilityTest, FolderThatCannotBeCreatedFailsInitAndInstallsNothing) {
  fs::create_directories(root_ / "local");
  // A plain file named "logs" stands where the folder should go, so creating the folder fails; the
  // error must name it, and nothing is installed.
  std::ofstream(root_ / "local" / "logs") << "a file where the folder should be";
  runtime::LogFacility facility(file_only_settings());
  auto result = facility.init(*context_, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("logs"), std::string::npos) << result.error().message;
  EXPECT_EQ(runtime::global_max_level(), LevelFilter::Off);
}

TEST_F(LogFacilityTest, UnopenableFileFailsInit) {
  fs::create_directories(log_path_);  // a folder in the file's place
  runtime::LogFacility facility(file_only_settings());
  auto result = facility.init(*context_, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("Quillvane.log"), std::string::npos) << result.error().message;
  EXPECT_EQ(runtime::global_max_level(), LevelFilter::Off);
}

TEST(LogFailure, WriteFailureIsReportedOnStandardErrorAndLoggingGoesOn) {
  // /dev/full opens, but every write to it fails with "No space left on device".
  auto full = runtime::LogFile::open("/dev/full");
  ASSERT_TRUE(full.ok()) << full.error().message;
  const runtime::Logger logger(file_only_settings(), std::move(*full), false);
  testing::internal::CaptureStderr();
  logger.log({LogLevel::Error, "quillvane", "first", std::source_location::current()});
  logger.log({LogLevel::Warn, "quillvane", "second", std::source_location::current()});
  const std::string report = testing::internal::GetCapturedStderr();
  const std::string one =
      R"re(Error performing logging\.\n\tattempted to log: \[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[quillvane\]\[(ERROR|WARN)\] (first|second)\n)re"
      R"re(\trecord: Record \{ level: (Error|Warn), target: "quillvane", message: "(first|second)", module: "[^"]*", file: "[^"]*test_log_file\.cpp", line: \d+ \}\n)re"
      R"re(\tlogging error: No space left on device)re";
  // Each failed record gives its own three-part report, and logging goes on to the second record;
  // the reports follow one another with no newline between them or after the last.
  EXPECT_TRUE(std::regex_match(report, std::regex(one + one))) << report;
  EXPECT_NE(report.back(), '\n');
}

// 8 threads each write 200 records of 301 characters; all 1600 lines must be whole, so no two
// records may interleave in the file.
TEST(LogFile, ConcurrentLinesStayWhole) {
  const fs::path path = fs::temp_directory_path() / ("log-concurrent-" + std::to_string(::getpid()));
  fs::remove(path);
  auto file = runtime::LogFile::open(path);
  ASSERT_TRUE(file.ok());
  const runtime::Logger logger(file_only_settings(), std::move(*file), false);
  const std::string payload(300, 'p');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        logger.log({LogLevel::Info, "quillvane", std::to_string(t) + payload, std::source_location::current()});
      }
    });
  }
  for (auto& writer : writers) writer.join();
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  // \d is the writer's thread number, 0 to 7, followed by the 300-character payload.
  const std::regex whole(R"(\[[^\]]+\]\[[^\]]+\]\[quillvane\]\[INFO\] \dp{300})");
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(lines, 1600);
  fs::remove(path);
}

}  // namespace

// The log's level from LOG_LEVEL, target filters, settings and line format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "runtime/log.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::LevelFilter;
using runtime::LogLevel;

// The shell's targets as it names them: its own, the runtime's components'
// below its prefix, and those it keeps quiet.
constexpr std::string_view kShellLogTarget = "quillvane";
// An underscore does not separate a child from its parent, as the LogTargets test shows, so this
// and the following component targets each need their own entry and do not inherit the shell's.
constexpr std::string_view kHttpLogTarget = "quillvane_http";
constexpr std::string_view kWebSocketIoLogTarget = "quillvane_websocket_io";
constexpr std::string_view kWebSocketProtocolLogTarget = "quillvane_websocket_protocol";
constexpr std::string_view kToolkitLogTarget = "quillvane_toolkit";
constexpr std::string_view kFileWatchLogTarget = "quillvane_file_watch";

// The settings the shell builds: one log-folder target and six overrides.
runtime::LogSettings shell_settings(LevelFilter level) {
  // Fresh settings come with two targets, default level Trace and a 40000 maximum file size; the
  // call below replaces both targets with the single log-folder one.
  runtime::LogSettings settings = runtime::new_log_settings();
  runtime::set_log_targets(settings, {runtime::LogTarget{runtime::LogTarget::Kind::LogDir, {}}});
  runtime::set_target_level(settings, std::string(kShellLogTarget), level);
  runtime::set_target_level(settings, std::string(kHttpLogTarget), level);
  // These four stay Off whatever LOG_LEVEL says; only the shell's own target and the HTTP one
  // follow the level passed in.
  runtime::set_target_level(settings, std::string(kFileWatchLogTarget), LevelFilter::Off);
  runtime::set_target_level(settings, std::string(kWebSocketIoLogTarget), LevelFilter::Off);
  runtime::set_target_level(settings, std::string(kWebSocketProtocolLogTarget), LevelFilter::Off);
  runtime::set_target_level(settings, std::string(kToolkitLogTarget), LevelFilter::Off);
  return settings;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process id keeps scratch files of test processes running side by side apart, and the name
// keeps apart the cases of one process.
fs::path scratch_file(const std::string& name) {
  return fs::temp_directory_path() / ("log-core-" + std::to_string(::getpid()) + "-" + name);
}

// From most to least severe, so a filter passes a prefix of this list.
constexpr LogLevel kAllLevels[] = {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace};

struct LevelCase {
  const char* name;
  std::optional<std::string> value;  // nullopt: LOG_LEVEL unset
  const char* text;                  // what the shell keeps and shows
  LevelFilter level;
};

// Makes gtest name a failing parameter by its case name rather than dumping the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class LogLevelTable : public testing::TestWithParam<LevelCase> {};

// Writes a record at every level for each kind of target and reads back
// which of them reached the file.
TEST_P(LogLevelTable, DecidesWhichRecordsAreWritten) {
  const LevelCase& c = GetParam();
  // nullptr stands for an unset LOG_LEVEL; by the table, that and text that is not valid UTF-8
  // come back as "info", and any other text comes back unchanged, blanks included.
  const std::string text = runtime::log_level_text(c.value ? c.value->c_str() : nullptr);
  EXPECT_EQ(text, c.text);
  // Only a whole level name, in any letter case, is taken: "eRRoR" gives Error, while " debug",
  // "debugging" and "verbose" fall back to Info.
  const LevelFilter level = runtime::log_level_or_info(text);
  EXPECT_EQ(level, c.level);

  const fs::path path = scratch_file(c.name);
  // Clears a file left by an earlier run, so the reads below see only this run's lines.
  fs::remove(path);
  auto file = runtime::LogFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error().message;
  const runtime::Logger logger(shell_settings(level), std::move(*file), false);
  // The six named targets, one child of the shell's target below a "::" separator, and one with no
  // entry at all.
  const std::string_view targets[] = {kShellLogTarget,      kHttpLogTarget,
                                      kWebSocketIoLogTarget, kWebSocketProtocolLogTarget,
                                      kToolkitLogTarget,     kFileWatchLogTarget,
                                      "quillvane::commands",          "other_component"};
  for (std::string_view target : targets) {
    for (LogLevel record_level : kAllLevels) {
      // Eight targets times five levels gives forty records, each with the one-letter message "m".
      logger.log({record_level, target, "m", std::source_location::current()});
    }
  }
  const std::string written = read_file(path);
  fs::remove(path);

  for (std::string_view target : targets) {
    LevelFilter expected = LevelFilter::Trace;  // components without an entry: every level
    // The "::" child has no entry of its own and takes the shell's by prefix; the other names
    // beginning with the shell's name are the Off ones.
    if (target == kShellLogTarget || target == kHttpLogTarget || target == "quillvane::commands") {
      expected = c.level;
    } else if (target != "other_component") {
      expected = LevelFilter::Off;
    }
    for (LogLevel record_level : kAllLevels) {
      // Searched as a substring, since every written line starts with its date and time.
      const std::string line = "[" + std::string(target) + "][" + std::string(runtime::level_name(record_level)) + "] m\n";
      // Each record must be in the file exactly when its level passes the target's filter; under
      // Warn, for example, Error and Warn appear and Info, Debug and Trace do not.
      EXPECT_EQ(written.find(line) != std::string::npos, runtime::passes(record_level, expected))
          << c.name << ": " << line;
    }
  }
}

// The lambda turns each case's name into the test name, which is why the names use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LogLevel, LogLevelTable,
    testing::Values(LevelCase{"unset", std::nullopt, "info", LevelFilter::Info},
                    LevelCase{"empty", "", "", LevelFilter::Info},
                    LevelCase{"Debug", "Debug", "Debug", LevelFilter::Debug},
                    LevelCase{"DEBUG", "DEBUG", "DEBUG", LevelFilter::Debug},
                    LevelCase{"TRACE", "TRACE", "TRACE", LevelFilter::Trace},
                    LevelCase{"leading_blank", " debug", " debug", LevelFilter::Info},
                    LevelCase{"trailing_blank", "debug ", "debug ", LevelFilter::Info},
                    LevelCase{"debugging", "debugging", "debugging", LevelFilter::Info},
                    LevelCase{"verbose", "verbose", "verbose", LevelFilter::Info},
                    LevelCase{"warn", "warn", "warn", LevelFilter::Warn},
                    LevelCase{"error", "eRRoR", "eRRoR", LevelFilter::Error},
                    LevelCase{"off", "off", "off", LevelFilter::Off},
                    LevelCase{"dotless_i", "\xc4\xb1nfo", "\xc4\xb1nfo", LevelFilter::Info},
                    LevelCase{"invalid_utf8", "de\xff\xfe", "info", LevelFilter::Info},
                    LevelCase{"surrogate_utf8", "\xed\xa0\x80", "info", LevelFilter::Info},
                    LevelCase{"overlong_utf8", "\xc0\xaf", "info", LevelFilter::Info}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// A whole-name entry wins, then the longest entry that is followed by "::" in the name, so
// "a::b::c" takes "a::b" over "a"; matching is case-sensitive, and a single colon or a bare suffix
// such as "x" or "_http" falls through to the default Trace.
TEST(LogTargets, WholeNameThenLongestPrefixBeforeSeparatorThenDefault) {
  runtime::LogSettings settings = runtime::new_log_settings();
  runtime::set_target_level(settings, "quillvane", LevelFilter::Warn);
  runtime::set_target_level(settings, "a", LevelFilter::Error);
  runtime::set_target_level(settings, "a::b", LevelFilter::Debug);
  EXPECT_EQ(runtime::target_level(settings, "quillvane"), LevelFilter::Warn);
  EXPECT_EQ(runtime::target_level(settings, "quillvane::tray"), LevelFilter::Warn);
  EXPECT_EQ(runtime::target_level(settings, "quillvane::tray::menu"), LevelFilter::Warn);
  EXPECT_EQ(runtime::target_level(settings, "quillvane_http"), LevelFilter::Trace);
  EXPECT_EQ(runtime::target_level(settings, "quillvanex"), LevelFilter::Trace);
  EXPECT_EQ(runtime::target_level(settings, "Quillvane"), LevelFilter::Trace);
  EXPECT_EQ(runtime::target_level(settings, "a::b::c"), LevelFilter::Debug);
  EXPECT_EQ(runtime::target_level(settings, "a::c"), LevelFilter::Error);
  EXPECT_EQ(runtime::target_level(settings, "a:b"), LevelFilter::Trace);
}

// Setting a target again drops its earlier pair and appends the new one, so after a, b, a the
// overrides read b then a.
TEST(LogSettings, RepeatedTargetReplacesAndMovesToTheEnd) {
  runtime::LogSettings settings = runtime::new_log_settings();
  ASSERT_EQ(settings.targets.size(), 2u);
  EXPECT_EQ(settings.default_level, LevelFilter::Trace);
  EXPECT_EQ(settings.max_file_size, 40000u);
  runtime::set_target_level(settings, "a", LevelFilter::Info);
  runtime::set_target_level(settings, "b", LevelFilter::Warn);
  runtime::set_target_level(settings, "a", LevelFilter::Debug);
  const std::vector<std::pair<std::string, LevelFilter>> expected = {{"b", LevelFilter::Warn}, {"a", LevelFilter::Debug}};
  EXPECT_EQ(settings.overrides, expected);
}

// The maximum is the highest of the default and every override, so Off for all six shell
// components still leaves the default Trace; with a quiet default one Warn override gives Warn,
// and with no log targets left it is Off.
TEST(LogSettings, GlobalMaximumIsTraceWhateverLogLevelSays) {
  EXPECT_EQ(runtime::max_level(shell_settings(LevelFilter::Off)), LevelFilter::Trace);
  runtime::LogSettings quiet = runtime::new_log_settings();
  quiet.default_level = LevelFilter::Off;
  runtime::set_target_level(quiet, "x", LevelFilter::Warn);
  EXPECT_EQ(runtime::max_level(quiet), LevelFilter::Warn);
  runtime::set_log_targets(quiet, {});
  EXPECT_EQ(runtime::max_level(quiet), LevelFilter::Off);
}

// The line is the date, the time to the second with the milliseconds dropped, the target and the
// upper-case level in brackets, then a space and the message as given; it has no newline of its
// own, an empty message leaves the trailing space, and an embedded newline is kept.
TEST(LogLine, FormatInUtc) {
  using namespace std::chrono;
  const auto when = sys_days{year{2024} / June / 1} + hours{12} + minutes{34} + seconds{56} + milliseconds{789};
  const auto source = std::source_location::current();
  EXPECT_EQ(runtime::format_log_line({LogLevel::Info, "quillvane", "Hello", source}, when),
            "[2024-06-01][12:34:56][quillvane][INFO] Hello");
  EXPECT_EQ(runtime::format_log_line({LogLevel::Warn, "x", "", source}, sys_days{year{1999} / December / 31}),
            "[1999-12-31][00:00:00][x][WARN] ");
  EXPECT_EQ(runtime::format_log_line({LogLevel::Trace, "t", "two\nlines", source}, when),
            "[2024-06-01][12:34:56][t][TRACE] two\nlines");
}

TEST(LogLine, WrittenLinesCarryTodaysUtcDate) {
  const fs::path path = scratch_file("format");
  fs::remove(path);
  auto file = runtime::LogFile::open(path);
  ASSERT_TRUE(file.ok());
  const runtime::Logger logger(shell_settings(LevelFilter::Info), std::move(*file), false);
  // Taken before and after the write, so a write that crosses midnight still matches one of the
  // two dates.
  auto utc_date = [] {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    // Sixteen bytes hold the ten characters of the date and the terminating NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(text);
  };
  const std::string before = utc_date();
  logger.log({LogLevel::Error, "quillvane", "Hello", std::source_location::current()});
  const std::string after = utc_date();
  const std::string line = read_file(path);
  fs::remove(path);
  std::smatch match;
  // regex_match must cover the whole file, so it holds exactly one line with one trailing newline,
  // and the hour must lie between 00 and 23.
  ASSERT_TRUE(std::regex_match(line, match,
                               std::regex(R"(\[(\d{4}-\d{2}-\d{2})\]\[([01]\d|2[0-3]):[0-5]\d:[0-5]\d\]\[quillvane\]\[ERROR\] Hello\n)")))
      << line;
  EXPECT_TRUE(match[1] == before || match[1] == after) << match[1];
}

}  // namespace

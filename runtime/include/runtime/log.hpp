// The process log: levels and per-target filters, the settings the logging
// facility is built from, the line format, and the process-wide entry point
// `write_log` through which every component writes its records.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

// A record's level, and a filter over levels (a record passes a filter when
// its number is not greater than the filter's).
enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
enum class LevelFilter { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline bool passes(LogLevel level, LevelFilter filter) { return static_cast<int>(level) <= static_cast<int>(filter); }

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(LogLevel level);

// A target of one of the runtime's own components. Its records go out under
// the prefix the application gives the logger: "<prefix>_<name>".
struct ComponentTarget {
  std::string_view name;
};
inline constexpr ComponentTarget kHttpLogTarget{"http"};
inline constexpr ComponentTarget kToolkitLogTarget{"toolkit"};  // GLib, GTK, WebKit

// "<prefix>_<name>"; the name alone without a prefix.
std::string component_target_name(std::string_view prefix, ComponentTarget target);

// LOG_LEVEL's text as the shell keeps it: the value as found, or "info" when
// the variable is absent (`value` null) or not valid UTF-8.
std::string log_level_text(const char* value);

// The filter a whole text names ("off", "error", "warn", "info", "debug",
// "trace", letters A-Z in any case, nothing trimmed); nullopt for any other
// text, the empty one included.
std::optional<LevelFilter> parse_log_level(std::string_view text);

// parse_log_level, with info for an unrecognised text.
LevelFilter log_level_or_info(std::string_view text);

// Where lines go.
struct LogTarget {
  enum class Kind { Stdout, LogDir } kind = Kind::LogDir;
  std::string file_name;  // LogDir: empty means the product name followed by ".log"
};

struct LogSettings {
  LevelFilter default_level = LevelFilter::Trace;
  std::vector<std::pair<std::string, LevelFilter>> overrides;  // in the order set
  std::vector<LogTarget> targets;
  std::uint64_t max_file_size = 40000;  // a larger file is replaced by the size rule
};

// Default level trace, no overrides, two targets (standard output and the
// log folder), maximum file size 40000 bytes.
LogSettings new_log_settings();

// Replaces the whole target list.
void set_log_targets(LogSettings& settings, std::vector<LogTarget> targets);

// Removes an entry of the same name (byte for byte), then appends this one.
void set_target_level(LogSettings& settings, std::string target, LevelFilter level);

// The filter for a record's target: the entry for the whole target, else the
// entry for the longest part in front of a "::", else the default.
LevelFilter target_level(const LogSettings& settings, std::string_view target);

// The highest level any record can pass with these settings.
LevelFilter max_level(const LogSettings& settings);

struct LogRecord {
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::source_location location;
};

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC, without line feed.
std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point when);

// A file that lines are appended to, each line written and flushed under
// the file's lock.
class LogFile {
  struct Key {
    explicit Key() = default;
  };

 public:
  LogFile(Key, std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  // Opens (creating when missing, never truncating) for appending.
  static Result<std::unique_ptr<LogFile>> open(std::filesystem::path path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `line` and one line feed in one piece.
  Result<void> write_line(std::string_view line);

  // When the file at the path is larger than `max_size` bytes, deletes it and
  // continues in a new, empty file. A file whose attributes cannot be read
  // counts as absent.
  Result<void> apply_size_rule(std::uint64_t max_size);

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  int fd_;
};

// Turns records into lines and writes them to the log file and/or standard
// output; a failed write is reported on standard error and logging goes on.
class Logger {
 public:
  // `component_prefix` names the runtime's component targets.
  Logger(LogSettings settings, std::shared_ptr<LogFile> file, bool to_stdout, std::string component_prefix = {});

  const LogSettings& settings() const { return settings_; }
  bool enabled(LogLevel level, std::string_view target) const;
  void log(const LogRecord& record) const;
  std::string target_name(ComponentTarget target) const;

 private:
  LogSettings settings_;
  std::shared_ptr<LogFile> file_;
  bool to_stdout_;
  std::string component_prefix_;
  mutable std::mutex stdout_mutex_;
};

// The process-wide logger. Installing sets the global maximum level from the
// logger's settings; uninstalling (only the logger that is installed) sets it
// back to off. Until a logger is installed every record is dropped.
void install_logger(std::shared_ptr<const Logger> logger);
void uninstall_logger(const Logger* logger);
LevelFilter global_max_level();

// Writes one record through the installed logger: dropped at once when its
// level is above the global maximum, then filtered by its target.
void write_log(LogLevel level, std::string_view target, std::string_view message,
               std::source_location location = std::source_location::current());
void write_log(LogLevel level, ComponentTarget target, std::string_view message,
               std::source_location location = std::source_location::current());

}  // namespace runtime

// The logger and the process-wide entry point. The installed logger and the
// global maximum level are the one piece of process-wide state here: every
// component, on any thread, writes through them without being handed a
// logger, and a record above the maximum costs one comparison.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "runtime/log.hpp"

namespace runtime {

namespace {

std::string_view title_case(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "Error";
    case LogLevel::Warn: return "Warn";
    case LogLevel::Info: return "Info";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Trace: return "Trace";
  }
  return "Trace";
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describe(const LogRecord& record) {
  return "Record { level: " + std::string(title_case(record.level)) + ", target: " + quoted(record.target) +
         ", message: " + quoted(record.message) + ", module: " + quoted(record.location.function_name()) +
         ", file: " + quoted(record.location.file_name()) + ", line: " + std::to_string(record.location.line()) + " }";
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // standard error is gone too: the line stays lost
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The failure report on standard error, without a final line feed.
void report_failure(std::string_view line, const LogRecord& record, const std::string& error) {
  const std::string report = "Error performing logging.\n\tattempted to log: " + std::string(line) +
                             "\n\trecord: " + describe(record) + "\n\tlogging error: " + error;
  write_all(STDERR_FILENO, report);
}

struct Installed {
  std::atomic<int> max_level{static_cast<int>(LevelFilter::Off)};
  std::atomic<std::shared_ptr<const Logger>> logger;
};

// Built in place and never destroyed: worker threads may still write while
// the process runs its exit handlers.
Installed& installed() {
  alignas(Installed) static unsigned char storage[sizeof(Installed)];
  static Installed* const state = ::new (static_cast<void*>(storage)) Installed();
  return *state;
}

}  // namespace

std::string component_target_name(std::string_view prefix, ComponentTarget target) {
  if (prefix.empty()) return std::string(target.name);
  return std::string(prefix) + "_" + std::string(target.name);
}

Logger::Logger(LogSettings settings, std::shared_ptr<LogFile> file, bool to_stdout, std::string component_prefix)
    : settings_(std::move(settings)),
      file_(std::move(file)),
      to_stdout_(to_stdout),
      component_prefix_(std::move(component_prefix)) {}

std::string Logger::target_name(ComponentTarget target) const {
  return component_target_name(component_prefix_, target);
}

bool Logger::enabled(LogLevel level, std::string_view target) const {
  return passes(level, target_level(settings_, target));
}

void Logger::log(const LogRecord& record) const {
  if (!enabled(record.level, record.target)) return;
  const std::string line = format_log_line(record, std::chrono::system_clock::now());
  if (to_stdout_) {
    std::lock_guard lock(stdout_mutex_);
    const std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      report_failure(line, record, "cannot write to standard output");
    }
  }
  if (file_) {
    if (auto written = file_->write_line(line); !written) report_failure(line, record, written.error().message);
  }
}

void install_logger(std::shared_ptr<const Logger> logger) {
  const LevelFilter level = logger ? max_level(logger->settings()) : LevelFilter::Off;
  installed().logger.store(std::move(logger));
  installed().max_level.store(static_cast<int>(level));
}

void uninstall_logger(const Logger* logger) {
  std::shared_ptr<const Logger> current = installed().logger.load();
  if (current.get() != logger) return;
  installed().max_level.store(static_cast<int>(LevelFilter::Off));
  installed().logger.compare_exchange_strong(current, nullptr);
}

LevelFilter global_max_level() { return static_cast<LevelFilter>(installed().max_level.load(std::memory_order_relaxed)); }

namespace {

// The installed logger, unless a record of `level` is above the maximum.
std::shared_ptr<const Logger> logger_for(LogLevel level) {
  if (static_cast<int>(level) > installed().max_level.load(std::memory_order_relaxed)) return nullptr;
  return installed().logger.load();
}

}  // namespace

void write_log(LogLevel level, std::string_view target, std::string_view message, std::source_location location) {
  if (const auto logger = logger_for(level)) logger->log(LogRecord{level, target, message, location});
}

void write_log(LogLevel level, ComponentTarget target, std::string_view message, std::source_location location) {
  if (const auto logger = logger_for(level)) logger->log(LogRecord{level, logger->target_name(target), message, location});
}

}  // namespace runtime

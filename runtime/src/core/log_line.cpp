// The log line: UTC date and time, target and level in brackets, message.
#include <ctime>
#include <cstdio>

#include "runtime/log.hpp"

namespace runtime {

std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d][", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line = stamp;
  line.reserve(line.size() + record.target.size() + record.message.size() + 12);
  line += record.target;
  line += "][";
  line += level_name(record.level);
  line += "] ";
  line += record.message;
  return line;
}

}  // namespace runtime

// Levels, their names, and the level taken from LOG_LEVEL.
#include <array>

#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace runtime {

namespace {

// Handles ASCII letters only, so matching ignores the locale and leaves other bytes unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  // Reached only for a value outside the listed levels.
  return "TRACE";
}

std::string log_level_text(const char* value) {
  // An unset variable, or one that is not valid UTF-8, reads as "info".
  if (value == nullptr) return "info";
  const std::string_view text(value);
  if (!is_valid_utf8(text)) return "info";
  return std::string(text);
}

std::optional<LevelFilter> parse_log_level(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames = {{
      {"off", LevelFilter::Off},
      {"error", LevelFilter::Error},
      {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info},
      {"debug", LevelFilter::Debug},
      {"trace", LevelFilter::Trace},
  }};
  for (const auto& [name, filter] : kNames) {
    if (name.size() != text.size()) continue;
    bool same = true;
    // Compares letter by letter, ignoring ASCII case, after the length check: "WARN" and "Warn"
    // match, but "warning" does not because its length differs.
    for (size_t i = 0; i < name.size() && same; ++i) same = ascii_lower(text[i]) == name[i];
    if (same) return filter;
  }
  return std::nullopt;
}

// Any name other than the six listed falls back to Info.
LevelFilter log_level_or_info(std::string_view text) { return parse_log_level(text).value_or(LevelFilter::Info); }

}  // namespace runtime

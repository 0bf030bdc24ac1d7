// The logging facility's settings and the filter that applies to a target.
#include <algorithm>

#include "runtime/log.hpp"

namespace runtime {

// The defaults send records both to standard output and to the log folder, and they carry no
// per-target overrides.
LogSettings new_log_settings() {
  LogSettings settings;
  settings.targets = {LogTarget{LogTarget::Kind::Stdout, {}}, LogTarget{LogTarget::Kind::LogDir, {}}};
  return settings;
}

void set_log_targets(LogSettings& settings, std::vector<LogTarget> targets) { settings.targets = std::move(targets); }

// Each target name has at most one override: an earlier entry for the name is erased and the new
// one is appended, so the entries stay in order of their last setting.
void set_target_level(LogSettings& settings, std::string target, LevelFilter level) {
  auto& overrides = settings.overrides;
  const auto same = std::find_if(overrides.begin(), overrides.end(), [&](const auto& entry) { return entry.first == target; });
  if (same != overrides.end()) overrides.erase(same);
  overrides.emplace_back(std::move(target), level);
}

// An exact match wins, then the longest prefix ending before a "::", then the default level; for
// "net::http::client" the names tried are "net::http::client", then "net::http", then "net".
LevelFilter target_level(const LogSettings& settings, std::string_view target) {
  auto entry_for = [&](std::string_view name) -> std::optional<LevelFilter> {
    for (const auto& [entry_name, level] : settings.overrides) {
      if (entry_name == name) return level;
    }
    return std::nullopt;
  };
  if (const auto whole = entry_for(target)) return *whole;
  // The parts in front of each "::", the longest first.
  std::vector<size_t> separators;
  for (size_t at = target.find("::"); at != std::string_view::npos; at = target.find("::", at + 1)) {
    separators.push_back(at);
  }
  for (auto at = separators.rbegin(); at != separators.rend(); ++at) {
    if (const auto prefix = entry_for(target.substr(0, *at))) return *prefix;
  }
  return settings.default_level;
}

// The logger stores this as the global maximum, so it must be at least every level target_level
// can return: the default and each override.
LevelFilter max_level(const LogSettings& settings) {
  if (settings.targets.empty()) return LevelFilter::Off;  // nothing would accept a record
  LevelFilter highest = settings.default_level;
  for (const auto& [name, level] : settings.overrides) highest = std::max(highest, level);
  return highest;
}

}  // namespace runtime

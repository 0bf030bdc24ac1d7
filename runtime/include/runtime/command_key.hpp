// The key pages call a command by. A facility command's key is
// "plugin:<facility>|<command>"; any other key names an application command.
// Every reading and writing of that form lives here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::string_view kFacilityKeyPrefix = "plugin:";

// The two halves of a facility command key.
struct FacilityKey {
  std::string_view facility;
  std::string_view command;
};

// Whether a key names a facility command: it begins "plugin:".
inline bool is_facility_command(std::string_view key) { return key.starts_with(kFacilityKeyPrefix); }

// "plugin:<facility>|<command>" split at its first bar; none for an
// application command, or a facility key without a bar.
inline std::optional<FacilityKey> split_facility_key(std::string_view key) {
  if (!is_facility_command(key)) return std::nullopt;
  const std::string_view rest = key.substr(kFacilityKeyPrefix.size());
  const size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return FacilityKey{rest.substr(0, bar), rest.substr(bar + 1)};
}

// The facility part of a facility command key ("fs" of "plugin:fs|mkdir",
// all after the prefix when there is no bar); empty for anything else.
inline std::string_view facility_of_key(std::string_view key) {
  if (!is_facility_command(key)) return {};
  const std::string_view rest = key.substr(kFacilityKeyPrefix.size());
  return rest.substr(0, rest.find('|'));
}

// The key of `command` of `facility`: "plugin:<facility>|<command>".
inline std::string facility_command_key(std::string_view facility, std::string_view command) {
  std::string key(kFacilityKeyPrefix);
  key.append(facility).append("|").append(command);
  return key;
}

}  // namespace runtime

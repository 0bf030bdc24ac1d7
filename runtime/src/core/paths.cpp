/*
 * Finds the home folder, and the XDG config and data folders for an application identifier, from
 * the environment. An XDG variable counts only when it holds an absolute path. Otherwise the
 * folder falls back to one below HOME, and a HOME that is unset or relative is an error.
 */
#include "runtime/paths.hpp"

#include <cstdlib>

namespace runtime {


Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return make_error("the home folder is unknown (HOME is not set)");
  return std::filesystem::path(home);
}

Result<std::filesystem::path> xdg_base_dir(const char* variable, const char* below_home) {
  // An XDG variable counts only when it holds an absolute path.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = home_dir();
  if (!home) return home.error();
  // With XDG_CONFIG_HOME unset and HOME=/home/u, application_config_dir("app") gives
  // /home/u/.config/app.
  return *home / below_home;
}

Result<std::filesystem::path> application_config_dir(const std::string& identifier) {
  auto base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return base.error();
  return *base / identifier;
}

Result<std::filesystem::path> application_local_data_dir(const std::string& identifier) {
  auto base = xdg_base_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base.error();
  return *base / identifier;
}

}  // namespace runtime

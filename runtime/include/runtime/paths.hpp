// The user's folders on this platform (XDG base directories).
#pragma once

#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace runtime {

// $XDG_CONFIG_HOME/<id>, else ~/.config/<id>: "config.json", ".window-state.json".
Result<std::filesystem::path> application_config_dir(const std::string& identifier);
// $XDG_DATA_HOME/<id>, else ~/.local/share/<id>: web-view data and "logs".
Result<std::filesystem::path> application_local_data_dir(const std::string& identifier);
Result<std::filesystem::path> home_dir();
// An XDG base folder: the variable when it holds an absolute path, else
// `below_home` inside the home folder.
Result<std::filesystem::path> xdg_base_dir(const char* variable, const char* below_home);

}  // namespace runtime

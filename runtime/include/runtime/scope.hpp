// The file and URL scopes that the access list attaches to facility commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

// The folders that path variables in file scope entries name ("$APPCONFIG"…).
// A folder that cannot be determined is left empty and its variable matches
// nothing.
struct PathVariables {
  std::filesystem::path app_config;     // $APPCONFIG, $APPDATA
  std::filesystem::path app_local_data; // $APPLOCALDATA, $APPCACHE
  std::filesystem::path app_log;        // $APPLOG
  std::filesystem::path home;           // $HOME
  std::filesystem::path config;         // $CONFIG
  std::filesystem::path data;           // $DATA
  std::filesystem::path local_data;     // $LOCALDATA
  std::filesystem::path cache;          // $CACHE
  std::filesystem::path temp;           // $TEMP
  std::filesystem::path runtime;        // $RUNTIME
};

// Ok when `path` (absolute, base folder already joined) is allowed by the
// entries; otherwise the error "forbidden path: " followed by the path.
Result<void> check_file_scope(const ScopeEntries& scope, const std::filesystem::path& path,
                              const PathVariables& variables);

// Whether an http(s) URL is allowed: no deny entry matches and an allow entry
// does.
bool url_in_scope(const ScopeEntries& scope, std::string_view url);

}  // namespace runtime

// The file and URL scopes that the access list attaches to facility commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"
#include "runtime/url.hpp"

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
  std::filesystem::path audio;          // $AUDIO
  std::filesystem::path desktop;        // $DESKTOP
  std::filesystem::path document;       // $DOCUMENT
  std::filesystem::path download;       // $DOWNLOAD
  std::filesystem::path executable;     // $EXE
  std::filesystem::path font;           // $FONT
  std::filesystem::path picture;        // $PICTURE
  std::filesystem::path public_share;   // $PUBLIC
  std::filesystem::path resource;       // $RESOURCE
  std::filesystem::path templates;      // $TEMPLATE
  std::filesystem::path video;          // $VIDEO
};

// The folder a path variable ("$APPCONFIG", without anything behind it)
// names; nullopt when the text is no recognised variable, an empty path when
// it is one whose folder is unknown.
std::optional<std::filesystem::path> path_variable_folder(std::string_view variable, const PathVariables& variables);

// How the last component of a path is taken when it is a symbolic link.
enum class FinalLink {
  Follow,  // the link's target (reading, writing through it)
  Keep,    // the link itself (removing or renaming it)
};

// The absolute form of `path` with every symbolic link resolved, as the
// system would resolve it: "." and ".." are applied in order, a link is
// replaced by its target (even when that does not exist yet), and the part
// that does not exist is kept as written. An error when a component cannot be
// examined (access refused, too many links).
Result<std::filesystem::path> resolve_path(const std::filesystem::path& path, FinalLink final_link = FinalLink::Follow);

// The resolved form of `path` (absolute, base folder already joined) when
// the entries allow it; otherwise the error "forbidden path: " followed by
// `path` as given. Callers act on the returned path, so that the path judged
// is the path used.
Result<std::filesystem::path> resolve_scoped_path(const ScopeEntries& scope, const std::filesystem::path& path,
                                                  const PathVariables& variables,
                                                  FinalLink final_link = FinalLink::Follow);

// Ok when `path` (absolute, base folder already joined) is allowed by the
// entries; otherwise the error "forbidden path: " followed by the path.
Result<void> check_file_scope(const ScopeEntries& scope, const std::filesystem::path& path,
                              const PathVariables& variables);

// Whether an http(s) URL is allowed: no deny entry matches and an allow entry
// does.
bool url_in_scope(const ScopeEntries& scope, std::string_view url);
bool url_in_scope(const ScopeEntries& scope, const Url& url);

}  // namespace runtime

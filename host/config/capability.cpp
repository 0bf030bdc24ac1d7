// The built-in capability. Every grant is for local pages (the private
// origin) in the windows "main" and "settings", except resolve_directory,
// which only the settings window may call.
#include "config/capability.hpp"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.hpp"

namespace quillvane::config {

namespace {

using runtime::AccessList;
using runtime::AccessScope;
using runtime::CommandGrant;
using runtime::facility_command_key;
using runtime::GrantOrigin;
using runtime::Json;
using runtime::Result;

// Window labels a grant names: build_access_list gives every row of kAllowed to both windows, and
// denies window maximize in both.
const std::vector<std::string> kBothWindows = {"main", "settings"};
const std::vector<std::string> kSettingsOnly = {"settings"};

// One line of the allowed table; each command in `commands` becomes its own grant, under the key
// facility_command_key builds from `facility` and that command.
struct GrantRow {
  std::string_view facility;  // as written in the key ("window" for core:window)
  std::initializer_list<std::string_view> commands;
  // The id of an entry in the scopes map build_access_list fills, or none. Two rows with the same
  // command and another scope, as fs mkdir, give two grants under one key, as add_grant appends.
  std::optional<std::uint64_t> scope;
};

// The allowed commands, in the order the facilities are listed.
const GrantRow kAllowed[] = {
    {"app", {"name", "version", "runtime_version"}, std::nullopt},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, std::nullopt},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
     std::nullopt},
    {"window", {"outer_size", "set_size", "start_dragging"}, std::nullopt},
    {"fs",
     {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next"},
     kReadScope},
    {"fs", {"mkdir"}, kReadScope},
    {"fs", {"mkdir"}, kWriteScope},
    {"fs",
     {"copy_file", "create", "ftruncate", "remove", "rename", "truncate", "write", "write_file", "write_text_file"},
     kWriteScope},
    {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}, kUrlScope},
    {"process", {"exit", "restart"}, std::nullopt},
    {"shell", {"open"}, std::nullopt},
    {"updater", {"check", "download", "download_and_install", "install"}, std::nullopt},
    {"websocket", {"connect", "send"}, std::nullopt},
    {"window-state", {"filename", "restore_state", "save_window_state"}, std::nullopt},
};

// Each path becomes an object {"path": path}, in the order given, the form the read and write
// scopes list.
std::vector<Json> path_entries(std::initializer_list<const char*> paths) {
  std::vector<Json> entries;
  for (const char* path : paths) entries.push_back(Json{{"path", path}});
  return entries;
}

// Appends the grant to the key's list rather than replacing it. When CommandGrant::make refuses,
// its error returns and the key is left untouched.
Result<void> add_grant(AccessList::GrantMap& map, const std::string& key, const std::vector<std::string>& labels,
                       std::optional<std::uint64_t> scope) {
  auto grant = CommandGrant::make(labels, labels, GrantOrigin::local(), scope);
  if (!grant) return grant.error();
  map[key].push_back(std::move(*grant));
  return runtime::success();
}

}  // namespace

// Grants are added in table order, then resolve_directory for settings alone, then the denial. The
// first failing grant ends the build with its error, and nothing built so far is returned.
Result<AccessList> build_access_list(std::string_view api_url) {
  AccessList::GrantMap allowed;
  for (const GrantRow& row : kAllowed) {
    for (std::string_view command : row.commands) {
      const std::string key = facility_command_key(row.facility, command);
      // The tray row, for example, adds eleven grants here, one per command, each for both
      // windows.
      if (auto added = add_grant(allowed, key, kBothWindows, row.scope); !added) return added.error();
    }
  }
  const std::string resolve_directory = facility_command_key("path", "resolve_directory");
  if (auto added = add_grant(allowed, resolve_directory, kSettingsOnly, std::nullopt); !added) return added.error();

  AccessList::GrantMap denied;
  const std::string maximize = facility_command_key("window", "maximize");
  if (auto added = add_grant(denied, maximize, kBothWindows, std::nullopt); !added) return added.error();

  // Filled only for the three scope ids the table's rows use; rows without a scope need no entry.
  std::map<std::uint64_t, AccessScope> scopes;
  scopes[kReadScope].allow =
      path_entries({"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG", "$APPCONFIG/**",
                    "$APPDATA/**", "$APPLOCALDATA/**", "$APPCACHE/**", "$APPLOG/**"});
  // "$APP" is no path variable: its two entries stay literal relative paths
  // and admit nothing; the write scope in effect is "$APPCONFIG/*".
  scopes[kWriteScope].allow = path_entries({"$APPCONFIG/*", "$APP", "$APP/*"});
  // The URL scope has one entry, api_url as passed in.
  scopes[kUrlScope].allow.push_back(Json{{"url", std::string(api_url)}});

  return AccessList(std::move(allowed), std::move(denied), std::move(scopes), {});
}

// The same list, with the URL fixed at build time.
Result<AccessList> built_in_access_list() { return build_access_list(quillvane::build::kApiUrl); }

}  // namespace quillvane::config

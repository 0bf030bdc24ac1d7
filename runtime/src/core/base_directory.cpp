/*
 * Works out the folders that pages may name by number. path_variables_for fills a PathVariables
 * from the app's own folders, the XDG base-directory variables, HOME and TMPDIR. base_directory
 * maps a number from 1 to 23 onto one of those fields. An empty field means the folder is unknown,
 * and it is refused with an error rather than returned.
 */
#include "runtime/base_directory.hpp"

#include <cstdlib>
#include <optional>

#include "runtime/paths.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

// An environment variable that holds an absolute path.
std::optional<fs::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset or relative value is ignored. For example, TMPDIR=tmp gives none, and the temp folder
  // then falls back to /tmp.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path known_or_empty(const Result<fs::path>& folder) { return folder ? *folder : fs::path(); }

}  // namespace

PathVariables path_variables_for(const FacilityContext& context) {
  PathVariables v;
  // Each app folder stays empty when the context cannot supply it.
  if (auto dir = context.app_config_dir()) v.app_config = *dir;
  if (auto dir = context.app_local_data_dir()) v.app_local_data = *dir;
  if (auto dir = context.app_log_dir()) v.app_log = *dir;
  v.home = known_or_empty(home_dir());
  v.config = known_or_empty(xdg_base_dir("XDG_CONFIG_HOME", ".config"));
  v.data = known_or_empty(xdg_base_dir("XDG_DATA_HOME", ".local/share"));
  // local_data shares data's folder, so numbers 4 and 5 resolve to the same path.
  v.local_data = v.data;
  v.cache = known_or_empty(xdg_base_dir("XDG_CACHE_HOME", ".cache"));
  v.executable = known_or_empty(xdg_base_dir("XDG_BIN_HOME", ".local/bin"));
  v.font = v.data.empty() ? fs::path() : v.data / "fonts";
  // Left empty when XDG_RUNTIME_DIR is unset or relative, which makes number 22 an error.
  v.runtime = absolute_from_environment("XDG_RUNTIME_DIR").value_or(fs::path());
  v.temp = absolute_from_environment("TMPDIR").value_or(fs::path("/tmp"));
  // The user's named folders (music, desktop, documents, …) are left unknown:
  // nothing here uses them, and an unknown folder admits nothing.
  return v;
}

Result<fs::path> base_directory(std::int64_t number, const PathVariables& v) {
  const fs::path* folder = nullptr;
  // Some numbers share a field: 13 and 14 both give app_config, and 15 and 16 both give
  // app_local_data. Fields that path_variables_for does not fill, such as resource or audio, stay
  // empty and are refused below.
  switch (number) {
    case 1: folder = &v.audio; break;
    case 2: folder = &v.cache; break;
    case 3: folder = &v.config; break;
    case 4: folder = &v.data; break;
    case 5: folder = &v.local_data; break;
    case 6: folder = &v.document; break;
    case 7: folder = &v.download; break;
    case 8: folder = &v.picture; break;
    case 9: folder = &v.public_share; break;
    case 10: folder = &v.video; break;
    case 11: folder = &v.resource; break;
    case 12: folder = &v.temp; break;
    case 13: folder = &v.app_config; break;
    case 14: folder = &v.app_config; break;
    case 15: folder = &v.app_local_data; break;
    case 16: folder = &v.app_local_data; break;
    case 17: folder = &v.app_log; break;
    case 18: folder = &v.desktop; break;
    case 19: folder = &v.executable; break;
    case 20: folder = &v.font; break;
    case 21: folder = &v.home; break;
    case 22: folder = &v.runtime; break;
    case 23: folder = &v.templates; break;
    default: return make_error("unknown base directory " + std::to_string(number));
  }
  if (folder->empty()) return make_error("the folder of base directory " + std::to_string(number) + " is unknown");
  return *folder;
}

}  // namespace runtime

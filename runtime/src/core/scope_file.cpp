// The file scope check. Both the requested path and the scope entries are
// compared in resolved form (symbolic links replaced by their targets), so a
// link among the folders of a path is judged by where it leads, and a path
// that does not exist yet is judged after its "." and ".." are applied. A
// link that is itself the requested file and lies in an allowed folder is
// followed wherever it leads.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "runtime/glob.hpp"
#include "runtime/scope.hpp"

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

std::string system_error_text(int error) { return std::strerror(error); }

Result<std::string> read_link(const fs::path& link) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return make_error(system_error_text(errno));
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::deque<std::string> components_of(const fs::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path.relative_path()) parts.push_back(part.string());
  return parts;
}

// One component of a scope pattern: a glob, or literal text (the folder a
// variable names, which may hold characters that are glob syntax).
struct PatternPart {
  std::string text;
  bool literal = false;
  bool recursive = false;  // "**"
  std::optional<GlobPattern> glob;
};

using PathPattern = std::vector<PatternPart>;

std::vector<std::string> split_components(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t slash = text.find('/', start);
    const size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

void append_literal(PathPattern& pattern, const fs::path& folder) {
  for (const auto& part : folder.relative_path()) {
    if (!part.empty()) pattern.push_back({part.string(), true, false, std::nullopt});
  }
}

std::optional<PathPattern> append_globs(PathPattern pattern, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    if (part == "**") {
      pattern.push_back({part, false, true, std::nullopt});
      continue;
    }
    auto glob = GlobPattern::compile(part, GlobEscapes::None);
    if (!glob) return std::nullopt;  // a malformed entry admits nothing
    pattern.push_back({part, false, false, std::move(*glob)});
  }
  return pattern;
}

bool is_literal_part(const PatternPart& part) { return part.literal || (part.glob && !part.glob->has_wildcards()); }

// The patterns one entry yields: its plain form and its resolved form (the
// part before the first wildcard resolved like a requested path). Entries
// that are not absolute after the variable is replaced (such as "$APP")
// match no absolute path and yield nothing.
std::vector<PathPattern> patterns_of(const Json& entry, const PathVariables& variables) {
  if (!entry.is_object() || !entry.contains("path") || !entry.at("path").is_string()) return {};
  const std::string text = entry.at("path").get<std::string>();
  std::vector<std::string> parts = split_components(text);

  PathPattern start;
  if (!parts.empty()) {
    if (const auto folder = path_variable_folder(parts.front(), variables)) {
      if (folder->empty() || !folder->is_absolute()) return {};
      append_literal(start, *folder);
      parts.erase(parts.begin());
    } else if (text.empty() || text.front() != '/') {
      return {};
    }
  } else if (text.empty() || text.front() != '/') {
    return {};
  }
  auto plain = append_globs(start, parts);
  if (!plain) return {};

  std::vector<PathPattern> patterns{*plain};
  // Resolved form: resolve the literal head, keep the rest as pattern.
  size_t head = 0;
  fs::path head_path = "/";
  while (head < plain->size() && is_literal_part((*plain)[head])) head_path /= (*plain)[head++].text;
  if (auto resolved = resolve_path(head_path)) {
    PathPattern canonical;
    append_literal(canonical, *resolved);
    canonical.insert(canonical.end(), plain->begin() + static_cast<std::ptrdiff_t>(head), plain->end());
    patterns.push_back(std::move(canonical));
  }
  return patterns;
}

bool matches_from(const PathPattern& pattern, size_t p, const std::vector<std::string>& path, size_t i) {
  if (p == pattern.size()) return i == path.size();
  const PatternPart& part = pattern[p];
  if (part.recursive) {
    // "**" at the end stands for everything inside, at least one component;
    // elsewhere it may also stand for none.
    if (p + 1 == pattern.size()) return i < path.size();
    for (size_t k = i; k <= path.size(); ++k) {
      if (matches_from(pattern, p + 1, path, k)) return true;
    }
    return false;
  }
  if (i == path.size()) return false;
  const bool component_matches = part.literal ? part.text == path[i] : part.glob->matches(path[i]);
  return component_matches && matches_from(pattern, p + 1, path, i + 1);
}

bool any_entry_matches(const std::vector<Json>& entries, const std::vector<std::string>& path,
                       const PathVariables& variables) {
  for (const Json& entry : entries) {
    for (const PathPattern& pattern : patterns_of(entry, variables)) {
      if (matches_from(pattern, 0, path, 0)) return true;
    }
  }
  return false;
}

std::vector<std::string> path_components(const fs::path& absolute) {
  std::vector<std::string> components;
  for (const auto& part : absolute.relative_path()) components.push_back(part.string());
  return components;
}

bool is_link(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

std::optional<fs::path> path_variable_folder(std::string_view variable, const PathVariables& v) {
  const std::pair<std::string_view, const fs::path*> table[] = {
      {"$AUDIO", &v.audio},       {"$CACHE", &v.cache},
      {"$CONFIG", &v.config},     {"$DATA", &v.data},
      {"$LOCALDATA", &v.local_data}, {"$DESKTOP", &v.desktop},
      {"$DOCUMENT", &v.document}, {"$DOWNLOAD", &v.download},
      {"$EXE", &v.executable},    {"$FONT", &v.font},
      {"$HOME", &v.home},         {"$PICTURE", &v.picture},
      {"$PUBLIC", &v.public_share}, {"$RESOURCE", &v.resource},
      {"$RUNTIME", &v.runtime},   {"$TEMP", &v.temp},
      {"$TEMPLATE", &v.templates}, {"$VIDEO", &v.video},
      {"$APPCONFIG", &v.app_config}, {"$APPDATA", &v.app_config},
      {"$APPLOCALDATA", &v.app_local_data}, {"$APPCACHE", &v.app_local_data},
      {"$APPLOG", &v.app_log},
  };
  for (const auto& [name, folder] : table) {
    if (name == variable) return *folder;
  }
  return std::nullopt;
}

Result<fs::path> resolve_path(const fs::path& path, FinalLink final_link) {
  // The system would cut the path at a NUL and act on another path than the one judged.
  if (path.native().find('\0') != std::string::npos) return make_error("the path contains a NUL character");
  fs::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) return make_error(error.message());
    absolute = cwd / path;
  }
  // The result grows and shrinks in place as one text, and the components
  // still to go are counted, so each step costs the same however deep the
  // path is: a path of thousands of components takes linear time.
  std::deque<std::string> pending = components_of(absolute);
  auto is_name = [](const std::string& part) { return !part.empty(); };
  size_t names_pending = static_cast<size_t>(std::count_if(pending.begin(), pending.end(), is_name));
  std::string result = "/";
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty()) continue;
    --names_pending;
    if (part == ".") continue;
    if (part == "..") {
      result.resize(std::max<size_t>(result.rfind('/'), 1));
      continue;
    }
    const size_t parent_size = result.size();
    if (result.size() > 1) result += '/';
    result += part;
    if (names_pending == 0 && final_link == FinalLink::Keep) continue;
    struct stat status {};
    if (::lstat(result.c_str(), &status) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;  // not there (yet): kept as written
      return make_error(system_error_text(errno));
    }
    if (!S_ISLNK(status.st_mode)) continue;
    if (++links > kMaxLinks) return make_error(system_error_text(ELOOP));
    auto target = read_link(result);
    if (!target) return target.error();
    result.resize(parent_size);
    const fs::path target_path = *target;
    std::deque<std::string> target_parts = components_of(target_path);
    names_pending += static_cast<size_t>(std::count_if(target_parts.begin(), target_parts.end(), is_name));
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
    if (target_path.is_absolute()) result = "/";
  }
  return fs::path(result);
}

Result<fs::path> resolve_scoped_path(const ScopeEntries& scope, const fs::path& path, const PathVariables& variables,
                                     FinalLink final_link) {
  const Error forbidden = make_error("forbidden path: " + path.string());
  const auto denied = [&](const fs::path& p) { return any_entry_matches(scope.deny, path_components(p), variables); };
  const auto allowed = [&](const fs::path& p) { return any_entry_matches(scope.allow, path_components(p), variables); };
  auto resolved = resolve_path(path, final_link);
  if (!resolved || denied(*resolved)) return forbidden;
  if (allowed(*resolved)) return std::move(*resolved);
  // A symbolic link lying in an allowed folder is followed wherever it
  // leads: pages cannot make links, so the user placed it there (a
  // configuration file kept with the user's other settings files, say).
  // Only the last component counts; a link among the folders of a path is
  // judged by where it leads, so that no path a page builds climbs out
  // through one. A target that a deny entry names stays refused.
  if (final_link == FinalLink::Follow) {
    auto placed = resolve_path(path, FinalLink::Keep);
    if (placed && is_link(*placed) && !denied(*placed) && allowed(*placed)) return std::move(*resolved);
  }
  return forbidden;
}

Result<void> check_file_scope(const ScopeEntries& scope, const fs::path& path, const PathVariables& variables) {
  auto resolved = resolve_scoped_path(scope, path, variables);
  if (!resolved) return resolved.error();
  return success();
}

}  // namespace runtime

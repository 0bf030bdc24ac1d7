// A path a page hands the file facility, judged against the app's own read
// and write scopes in a small folder tree with symbolic links in it. Whatever
// is allowed must lie where the scope says once every link is resolved
// (writes directly inside the configuration folder, reads inside the app's
// folders), unless the requested file itself is a link the user placed
// there: then it is followed, and only the link's own place is judged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/scope.hpp"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path root;
  runtime::PathVariables variables;
  runtime::ScopeEntries read;
  runtime::ScopeEntries write;
};

runtime::Json path_entry(const char* path) { return runtime::Json{{"path", path}}; }

const Fixture& fixture() {
  static const Fixture kFixture = [] {
    Fixture f;
    char pattern[] = "/tmp/qv-fuzz-scope-XXXXXX";
    f.root = fs::canonical(::mkdtemp(pattern));
    fs::create_directories(f.root / "config" / "sub");
    fs::create_directories(f.root / "data" / "logs");
    fs::create_directories(f.root / "elsewhere");
    fs::create_symlink("../data", f.root / "config" / "to-data");
    fs::create_symlink("../elsewhere", f.root / "config" / "to-elsewhere");
    fs::create_symlink("loop", f.root / "config" / "loop");
    fs::create_symlink("..", f.root / "data" / "up");
    fs::create_symlink(f.root / "config", f.root / "elsewhere" / "to-config");
    f.variables.app_config = f.root / "config";
    f.variables.app_local_data = f.root / "data";
    f.variables.app_log = f.root / "data" / "logs";
    // The app's own scopes.
    for (const char* entry : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG", "$APPCONFIG/**",
                              "$APPDATA/**", "$APPLOCALDATA/**", "$APPCACHE/**", "$APPLOG/**"}) {
      f.read.allow.push_back(path_entry(entry));
    }
    for (const char* entry : {"$APPCONFIG/*", "$APP", "$APP/*"}) f.write.allow.push_back(path_entry(entry));
    return f;
  }();
  return kFixture;
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (const auto& part : folder) {
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

bool is_normal(const fs::path& path) {
  if (!path.is_absolute()) return false;
  for (const auto& part : path.relative_path()) {
    if (part == "." || part == ".." || part.empty()) return false;
  }
  return true;
}

bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// Whether `allowed`, what the check let through for `path`, is the place
// `in_scope` accepts or the target of a link placed at such a place.
template <typename InScope>
bool lies_where_allowed(const fs::path& allowed, const fs::path& path, runtime::FinalLink final_link, InScope in_scope) {
  if (!is_normal(allowed)) return false;
  if (in_scope(allowed)) return true;
  if (final_link != runtime::FinalLink::Follow) return false;
  const auto placed = runtime::resolve_path(path, runtime::FinalLink::Keep);
  return placed && is_normal(*placed) && is_link(*placed) && in_scope(*placed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Fixture& f = fixture();
  // The first byte picks the check, the rest is the path: mostly inside the
  // tree; a path opening with "/" is taken as it is.
  const std::uint8_t check = data[0] % 3;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const fs::path path = input.starts_with('/') ? fs::path(std::string(input)) : f.root / std::string(input);

  if (check == 0) {
    if (auto written = runtime::resolve_scoped_path(f.write, path, f.variables)) {
      FUZZ_CHECK(lies_where_allowed(*written, path, runtime::FinalLink::Follow,
                                    [&](const fs::path& p) { return p.parent_path() == f.variables.app_config; }));
    }
    return 0;
  }
  const auto final_link = check == 1 ? runtime::FinalLink::Follow : runtime::FinalLink::Keep;
  if (auto read = runtime::resolve_scoped_path(f.read, path, f.variables, final_link)) {
    FUZZ_CHECK(lies_where_allowed(*read, path, final_link, [&](const fs::path& p) {
      return lies_within(p, f.variables.app_config) || lies_within(p, f.variables.app_local_data);
    }));
  }
  return 0;
}

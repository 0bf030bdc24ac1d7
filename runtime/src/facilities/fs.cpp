// The file facility: arguments, base folders and the scope check on the
// calling side of the worker pool; the disk work in fs_operations.
#include "runtime/facilities/fs.hpp"

#include <boost/asio/post.hpp>
#include <mutex>
#include <set>

#include "fs_operations.hpp"
#include "runtime/arguments.hpp"
#include "runtime/command_table.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace runtime {

namespace {

namespace fs = std::filesystem;

// The member of `options` under `key`, unless absent or null.
const Json* option(const Arguments& args, std::string_view key) {
  // A missing options argument, a non-object options and an explicit null member are all treated
  // alike, so callers only need to check for nullptr.
  const Json* options = args.find("options");
  if (options == nullptr || !options->is_object()) return nullptr;
  const auto it = options->find(key);
  return it == options->end() || it->is_null() ? nullptr : &*it;
}

// Absent or null reads as false. Any non-boolean becomes an error on options naming the key, for
// example "recursive: expected a boolean".
Result<bool> flag_option(const Arguments& args, std::string_view key) {
  const Json* flag = option(args, key);
  if (flag == nullptr) return false;
  if (!flag->is_boolean()) return args.invalid("options", std::string(key) + ": expected a boolean");
  return flag->get<bool>();
}

// The requested path joined to its base folder, if the page names one.
Result<fs::path> joined_path(const Arguments& args, std::string_view path_key, std::string_view base_key,
                             const PathVariables& variables) {
  auto path = args.text(path_key, "expected a string");
  if (!path) return path.error();
  const Json* base_number = option(args, base_key);
  // Without a base number, the path is used exactly as the page gave it, whether relative or
  // absolute.
  if (base_number == nullptr) return fs::path(*path);
  if (!base_number->is_number_integer()) {
    return args.invalid("options", std::string(base_key) + ": expected a base directory number");
  }
  // The page's number is turned into a folder through the path variables; a failure there is
  // passed on unchanged.
  auto base = base_directory(base_number->get<std::int64_t>(), variables);
  if (!base) return base.error();
  // The / operator of std::filesystem::path replaces the left side when the right is absolute, so
  // an absolute path drops the base. The scope check in checked_path still applies to the result.
  return *base / *path;
}

// Keeps the path the disk work acts on apart from the path as the page wrote it, so error texts
// never show the resolved form.
struct CheckedPath {
  fs::path resolved;  // what the disk work acts on
  std::string shown;  // what error texts name
};

Result<CheckedPath> checked_path(const Invocation& invocation, const Arguments& args, std::string_view path_key,
                                 std::string_view base_key, const PathVariables& variables, FinalLink final_link) {
  auto joined = joined_path(args, path_key, base_key, variables);
  if (!joined) return joined.error();
  // Every command passes through this scope check before touching the disk. final_link decides
  // whether a link at the end of the path is followed or acted on itself.
  auto resolved = resolve_scoped_path(invocation.scope, *joined, variables, final_link);
  if (!resolved) return resolved.error();
  // shown is the joined path from before resolution, so a path given with a base reads in errors
  // as base plus path.
  return CheckedPath{std::move(*resolved), joined->string()};
}

// The common case: the path comes from path, its base from baseDir, and a final link is followed.
Result<CheckedPath> checked_path(const Invocation& invocation, const Arguments& args, const PathVariables& variables,
                                 FinalLink final_link = FinalLink::Follow) {
  return checked_path(invocation, args, "path", "baseDir", variables, final_link);
}

Result<std::string> bytes_arg(const Arguments& args) {
  const Json* data = args.find_value("data");
  // A missing data argument and a malformed one give different errors; the second names the
  // expected array of bytes.
  if (data == nullptr) return args.missing("data");
  auto bytes = bytes_from_array(*data);
  if (!bytes) return args.invalid("data", "expected an array of bytes");
  return std::move(*bytes);
}

Result<Json> read_text_file(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  auto bytes = fs_ops::read_bytes(path->resolved, path->shown, "failed to read file as text at path: ");
  if (!bytes) return bytes.error();
  // The bytes are checked, not repaired, and the error gives the zero-based offset of the first
  // bad sequence. A file whose fourth byte is a stray continuation byte reports "invalid UTF-8 at
  // byte 3".
  if (const auto bad = first_invalid_utf8(*bytes)) {
    return make_error("failed to read file as text at path: " + path->shown + " with error: invalid UTF-8 at byte " +
                      std::to_string(*bad));
  }
  return Json(std::move(*bytes));
}

Result<Json> read_file(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  auto bytes = fs_ops::read_bytes(path->resolved, path->shown, "failed to read file at path: ");
  if (!bytes) return bytes.error();
  // Answers with an array of byte values, the same form write_file accepts back through bytes_arg.
  return bytes_to_array(*bytes);
}

Result<Json> write_text_file(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  auto data = args.text("data", "expected a string");
  if (!data) return data.error();
  // The path is checked before the data, so a bad path is reported even when the data is also
  // wrong.
  if (auto written = fs_ops::write_atomically(path->resolved, *data, path->shown); !written) return written.error();
  return Json(nullptr);
}

Result<Json> write_file(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  auto data = bytes_arg(args);
  if (!data) return data.error();
  if (auto written = fs_ops::write_atomically(path->resolved, *data, path->shown); !written) return written.error();
  return Json(nullptr);
}

Result<Json> mkdir(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  // recursive is false unless the page sets it, in which case missing parent folders are passed to
  // make_directory to create as well.
  auto recursive = flag_option(args, "recursive");
  if (!recursive) return recursive.error();
  if (auto made = fs_ops::make_directory(path->resolved, *recursive, path->shown); !made) return made.error();
  return Json(nullptr);
}

Result<Json> exists(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  // Answers a plain boolean; once the path has passed the scope check, this command has no error
  // case of its own.
  return Json(fs_ops::exists(path->resolved));
}

Result<Json> read_dir(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables);
  if (!path) return path.error();
  return fs_ops::read_directory(path->resolved, path->shown);
}

// Removing and renaming act on a link itself, never on where it leads.
Result<Json> remove(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  auto path = checked_path(invocation, args, variables, FinalLink::Keep);
  if (!path) return path.error();
  // Removing a non-empty folder requires recursive to be true; the flag is read only after the
  // path has passed the scope check.
  auto recursive = flag_option(args, "recursive");
  if (!recursive) return recursive.error();
  if (auto removed = fs_ops::remove_path(path->resolved, *recursive, path->shown); !removed) return removed.error();
  return Json(nullptr);
}

Result<Json> rename(const Invocation& invocation, const Arguments& args, const PathVariables& variables) {
  // Each end is checked on its own with its own base key, so both must lie in scope before
  // anything is renamed. The from path's errors come first.
  auto from = checked_path(invocation, args, "oldPath", "oldPathBaseDir", variables, FinalLink::Keep);
  if (!from) return from.error();
  auto to = checked_path(invocation, args, "newPath", "newPathBaseDir", variables, FinalLink::Keep);
  if (!to) return to.error();
  if (auto renamed = fs_ops::rename_path(from->resolved, to->resolved, from->shown, to->shown); !renamed) {
    return renamed.error();
  }
  return Json(nullptr);
}

using Command = FacilityCommand<Result<Json> (*)(const Invocation&, const Arguments&, const PathVariables&)>;

// The names pages call. has_command and handle both look them up here, so adding a command means
// adding a line to this table.
constexpr Command kCommands[] = {
    {"read_text_file", read_text_file}, {"read_file", read_file}, {"write_text_file", write_text_file},
    {"write_file", write_file},         {"mkdir", mkdir},         {"exists", exists},
    {"read_dir", read_dir},             {"remove", remove},       {"rename", rename},
};

constexpr ComponentTarget kFsLogTarget{"runtime::fs"};
// Distinct failures written to the log at most; past them nothing more is.
constexpr std::size_t kMaxLoggedUnreadable = 64;

// Files that exist but whose bytes cannot be read at all (no permission, a
// folder in the file's place). A page that meets one may act on it (the
// configuration saves nothing over a config.json it cannot read), and without
// a line in the log only that page's console would tell. Each failure is
// written once, however often pages ask.
class UnreadableFiles {
 public:
  void report(const std::string& failure) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Returns here for a failure already seen, and for any new one once 64 are stored, so the
      // set never grows past the limit. The lock is released before writing the log.
      if (reported_.size() >= kMaxLoggedUnreadable || !reported_.insert(failure).second) return;
    }
    // Checks the level first, so the message is not built when warnings are filtered out.
    if (passes(LogLevel::Warn, global_max_level())) {
      write_log(LogLevel::Warn, kFsLogTarget, "a file that exists cannot be read: " + failure);
    }
  }

 private:
  std::mutex mutex_;
  std::set<std::string> reported_;
};

class FsFacility : public Facility {
 public:
  std::string_view name() const override { return "fs"; }
  bool has_command(std::string_view command) const override { return find_command(kCommands, command) != nullptr; }

  Result<void> init(FacilityContext& context, const Json& config) override {
    context_ = &context;
    // The path variables are computed once, at init, and shared read-only with every posted job.
    variables_ = std::make_shared<const PathVariables>(path_variables_for(context));
    return success();
  }

 protected:
  void handle(std::string_view command_name, Invocation invocation) override {
    // Precondition: the name passed has_command, since the table lookup's result is used without a
    // check.
    const auto command = find_command(kCommands, command_name)->run;
    // Calls that arrive before init are rejected here, on the caller's side, before anything is
    // posted.
    if (context_ == nullptr) {
      invocation.responder.reject("the file facility is not initialised");
      return;
    }
    // The job captures its own copies of the name, variables and failure log, and takes over the
    // invocation. Once posted, it therefore needs neither this facility nor the caller's strings.
    // The disk work and the reply both run on the context's io executor.
    boost::asio::post(context_->io(), [command, name = std::string(command_name), variables = variables_,
                                       unreadable = unreadable_, invocation = std::move(invocation)] {
      const Arguments args(invocation, name);
      auto result = command(invocation, args, *variables);
      if (result) {
        invocation.responder.resolve(std::move(*result));
        return;
      }
      // Only read_file failures are logged, and only when the path checks again and still exists.
      // A missing file thus stays quiet, while one that exists but cannot be read is recorded.
      if (name == "read_file") {
        const auto path = checked_path(invocation, args, *variables);
        if (path && fs_ops::exists(path->resolved)) unreadable->report(result.error().message);
      }
      invocation.responder.reject(result.error().message);
    });
  }

 private:
  // Stays null until init, which handle checks before posting any work.
  FacilityContext* context_ = nullptr;
  std::shared_ptr<const PathVariables> variables_;
  // Shared with every job, so all reads through this facility feed one set of reported failures
  // and its limit of 64.
  std::shared_ptr<UnreadableFiles> unreadable_ = std::make_shared<UnreadableFiles>();
};

}  // namespace

std::unique_ptr<Facility> make_fs_facility() { return std::make_unique<FsFacility>(); }

}  // namespace runtime

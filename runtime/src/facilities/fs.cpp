// The file facility: arguments, base folders and the scope check on the
// calling side of the worker pool; the disk work in fs_operations.
#include "runtime/facilities/fs.hpp"

#include <boost/asio/post.hpp>

#include "fs_operations.hpp"
#include "runtime/utf8.hpp"

namespace runtime {

namespace {

namespace fs = std::filesystem;

// Argument errors in the form every command uses.
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
                    std::string(reason));
}

Error missing_key(std::string_view key, std::string_view command) {
  return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

Result<std::string> string_arg(const Json& args, std::string_view key, std::string_view command) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return missing_key(key, command);
  if (!args.at(key).is_string()) return invalid_args(key, command, "expected a string");
  return args.at(key).get<std::string>();
}

const Json& options_of(const Json& args) {
  static const Json kEmpty = Json::object();
  if (!args.is_object() || !args.contains("options") || !args.at("options").is_object()) return kEmpty;
  return args.at("options");
}

Result<bool> flag_option(const Json& args, std::string_view key, std::string_view command) {
  const Json& options = options_of(args);
  if (!options.contains(key) || options.at(key).is_null()) return false;
  if (!options.at(key).is_boolean()) return invalid_args("options", command, std::string(key) + ": expected a boolean");
  return options.at(key).get<bool>();
}

// The requested path joined to its base folder, if the page names one.
Result<fs::path> joined_path(const Json& args, std::string_view path_key, std::string_view base_key,
                             std::string_view command, const PathVariables& variables) {
  auto path = string_arg(args, path_key, command);
  if (!path) return path.error();
  const Json& options = options_of(args);
  if (!options.contains(base_key) || options.at(base_key).is_null()) return fs::path(*path);
  if (!options.at(base_key).is_number_integer()) {
    return invalid_args("options", command, std::string(base_key) + ": expected a base directory number");
  }
  auto base = base_directory(options.at(base_key).get<std::int64_t>(), variables);
  if (!base) return base.error();
  return *base / *path;
}

struct CheckedPath {
  fs::path resolved;  // what the disk work acts on
  std::string shown;  // what error texts name
};

Result<CheckedPath> checked_path(const Invocation& invocation, std::string_view path_key, std::string_view base_key,
                                 std::string_view command, const PathVariables& variables, FinalLink final_link) {
  auto joined = joined_path(invocation.args(), path_key, base_key, command, variables);
  if (!joined) return joined.error();
  auto resolved = resolve_scoped_path(invocation.scope, *joined, variables, final_link);
  if (!resolved) return resolved.error();
  return CheckedPath{std::move(*resolved), joined->string()};
}

Result<CheckedPath> checked_path(const Invocation& invocation, std::string_view command,
                                 const PathVariables& variables, FinalLink final_link = FinalLink::Follow) {
  return checked_path(invocation, "path", "baseDir", command, variables, final_link);
}

Result<std::string> bytes_arg(const Json& args, std::string_view command) {
  if (!args.is_object() || !args.contains("data") || args.at("data").is_null()) return missing_key("data", command);
  const Json& data = args.at("data");
  if (!data.is_array()) return invalid_args("data", command, "expected an array of bytes");
  std::string bytes;
  bytes.reserve(data.size());
  for (const Json& value : data) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) {
      return invalid_args("data", command, "expected an array of bytes");
    }
    bytes.push_back(static_cast<char>(value.get<std::int64_t>()));
  }
  return bytes;
}

Json byte_array(const std::string& bytes) {
  Json array = Json::array();
  for (char c : bytes) array.push_back(static_cast<unsigned char>(c));
  return array;
}

Result<Json> read_text_file(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "read_text_file", variables);
  if (!path) return path.error();
  auto bytes = fs_ops::read_bytes(path->resolved, path->shown, "failed to read file as text at path: ");
  if (!bytes) return bytes.error();
  if (const auto bad = first_invalid_utf8(*bytes)) {
    return make_error("failed to read file as text at path: " + path->shown + " with error: invalid UTF-8 at byte " +
                      std::to_string(*bad));
  }
  return Json(std::move(*bytes));
}

Result<Json> read_file(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "read_file", variables);
  if (!path) return path.error();
  auto bytes = fs_ops::read_bytes(path->resolved, path->shown, "failed to read file at path: ");
  if (!bytes) return bytes.error();
  return byte_array(*bytes);
}

Result<Json> write_text_file(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "write_text_file", variables);
  if (!path) return path.error();
  auto data = string_arg(invocation.args(), "data", "write_text_file");
  if (!data) return data.error();
  if (auto written = fs_ops::write_atomically(path->resolved, *data, path->shown); !written) return written.error();
  return Json(nullptr);
}

Result<Json> write_file(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "write_file", variables);
  if (!path) return path.error();
  auto data = bytes_arg(invocation.args(), "write_file");
  if (!data) return data.error();
  if (auto written = fs_ops::write_atomically(path->resolved, *data, path->shown); !written) return written.error();
  return Json(nullptr);
}

Result<Json> mkdir(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "mkdir", variables);
  if (!path) return path.error();
  auto recursive = flag_option(invocation.args(), "recursive", "mkdir");
  if (!recursive) return recursive.error();
  if (auto made = fs_ops::make_directory(path->resolved, *recursive, path->shown); !made) return made.error();
  return Json(nullptr);
}

Result<Json> exists(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "exists", variables);
  if (!path) return path.error();
  return Json(fs_ops::exists(path->resolved));
}

Result<Json> read_dir(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "read_dir", variables);
  if (!path) return path.error();
  return fs_ops::read_directory(path->resolved, path->shown);
}

// Removing and renaming act on a link itself, never on where it leads.
Result<Json> remove(const Invocation& invocation, const PathVariables& variables) {
  auto path = checked_path(invocation, "remove", variables, FinalLink::Keep);
  if (!path) return path.error();
  auto recursive = flag_option(invocation.args(), "recursive", "remove");
  if (!recursive) return recursive.error();
  if (auto removed = fs_ops::remove_path(path->resolved, *recursive, path->shown); !removed) return removed.error();
  return Json(nullptr);
}

Result<Json> rename(const Invocation& invocation, const PathVariables& variables) {
  auto from = checked_path(invocation, "oldPath", "oldPathBaseDir", "rename", variables, FinalLink::Keep);
  if (!from) return from.error();
  auto to = checked_path(invocation, "newPath", "newPathBaseDir", "rename", variables, FinalLink::Keep);
  if (!to) return to.error();
  if (auto renamed = fs_ops::rename_path(from->resolved, to->resolved, from->shown, to->shown); !renamed) {
    return renamed.error();
  }
  return Json(nullptr);
}

using Command = Result<Json> (*)(const Invocation&, const PathVariables&);

Command find_command(std::string_view name) {
  static const std::pair<std::string_view, Command> kCommands[] = {
      {"read_text_file", read_text_file}, {"read_file", read_file}, {"write_text_file", write_text_file},
      {"write_file", write_file},         {"mkdir", mkdir},         {"exists", exists},
      {"read_dir", read_dir},             {"remove", remove},       {"rename", rename},
  };
  for (const auto& [command_name, command] : kCommands) {
    if (command_name == name) return command;
  }
  return nullptr;
}

class FsFacility : public Facility {
 public:
  std::string_view name() const override { return "fs"; }

  Result<void> init(FacilityContext& context, const Json& config) override {
    context_ = &context;
    variables_ = std::make_shared<const PathVariables>(path_variables_for(context));
    return success();
  }

  void invoke(std::string_view command_name, Invocation invocation) override {
    const Command command = find_command(command_name);
    if (command == nullptr) {
      invocation.responder.reject("Command " + invocation.command + " not found");
      return;
    }
    if (context_ == nullptr) {
      invocation.responder.reject("the file facility is not initialised");
      return;
    }
    boost::asio::post(context_->io(), [command, variables = variables_, invocation = std::move(invocation)] {
      auto result = command(invocation, *variables);
      if (result) {
        invocation.responder.resolve(std::move(*result));
      } else {
        invocation.responder.reject(result.error().message);
      }
    });
  }

 private:
  FacilityContext* context_ = nullptr;
  std::shared_ptr<const PathVariables> variables_;
};

}  // namespace

std::unique_ptr<Facility> make_fs_facility() { return std::make_unique<FsFacility>(); }

}  // namespace runtime

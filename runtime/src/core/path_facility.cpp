/*
 * Provides the "path" facility. Its one command, resolve_directory, maps a numeric directory to a
 * base folder through base_directory and the app's path variables, optionally appends a sub-path,
 * and answers through the invocation's responder. CommandTableFacility dispatches commands through
 * the kCommands table, which is why it is a friend.
 */
#include <cstdint>
#include <filesystem>

#include "builtin_facilities.hpp"
#include "runtime/command_table.hpp"
#include "runtime/base_directory.hpp"

namespace runtime {

namespace {

// "path": the application's folders.
class PathFacility final : public CommandTableFacility<PathFacility> {
 public:
  explicit PathFacility(FacilityContext& app) : app_(app) {}

  std::string_view name() const override { return "path"; }

 private:
  void resolve_directory(const Arguments& args, const Invocation& invocation) {
    const Json* directory = args.find("directory");
    // Each branch answers the responder exactly once, with either a rejection or the resolved
    // path.
    if (directory == nullptr || !directory->is_number_integer()) {
      return invocation.responder.reject(args.invalid("directory", "expected a number").message);
    }
    auto folder = base_directory(directory->get<std::int64_t>(), path_variables_for(app_));
    if (!folder) return invocation.responder.reject(folder.error().message);
    std::filesystem::path path = *folder;
    // A missing, non-string or empty "path" returns the folder itself; an absolute one replaces
    // the whole path under std::filesystem's /= rules.
    if (const Json* sub = args.find("path"); sub != nullptr && sub->is_string() && !sub->get<std::string>().empty()) {
      path /= sub->get<std::string>();
    }
    invocation.responder.resolve(path.string());
  }

  friend class CommandTableFacility<PathFacility>;
  static constexpr Command kCommands[] = {
      {"resolve_directory", &PathFacility::resolve_directory},
  };

  FacilityContext& app_;
};

}  // namespace

std::unique_ptr<Facility> make_path_facility(FacilityContext& app) { return std::make_unique<PathFacility>(app); }

}  // namespace runtime

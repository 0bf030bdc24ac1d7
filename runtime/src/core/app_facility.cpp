/*
 * Serves the "app" command family: AppFacility answers three read-only queries from the Context it
 * was built with, and make_app_facility hands it out as a generic Facility. The friend declaration
 * lets the CommandTableFacility base reach the private kCommands table and the handlers it names.
 */
#include "builtin_facilities.hpp"
#include "runtime/command_table.hpp"

namespace runtime {

namespace {

// "app": the application's name and version, and the runtime's version.
class AppFacility final : public CommandTableFacility<AppFacility> {
 public:
  explicit AppFacility(const Context& context) : context_(context) {}

  std::string_view name() const override { return "app"; }

 private:
  void app_name(const Arguments&, const Invocation& invocation) { invocation.responder.resolve(context_.package.name); }
  void version(const Arguments&, const Invocation& invocation) {
    invocation.responder.resolve(context_.package.version.to_string());
  }
  void runtime_version(const Arguments&, const Invocation& invocation) {
    invocation.responder.resolve(context_.runtime_version);
  }

  friend class CommandTableFacility<AppFacility>;
  // Maps each command name a page may send to the private handler that answers it; none of these
  // handlers reads its arguments.
  static constexpr Command kCommands[] = {
      {"name", &AppFacility::app_name},
      {"version", &AppFacility::version},
      {"runtime_version", &AppFacility::runtime_version},
  };

  // A reference, not a copy, so the Context must outlive the facility.
  const Context& context_;
};

}  // namespace

std::unique_ptr<Facility> make_app_facility(const Context& context) { return std::make_unique<AppFacility>(context); }

}  // namespace runtime

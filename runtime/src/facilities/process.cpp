#include "runtime/facilities/process.hpp"

#include <cstdint>

#include "context_facility.hpp"
#include "runtime/command_table.hpp"
#include "runtime/program_files.hpp"

namespace runtime {

namespace {

class ProcessFacility final : public CommandTableFacility<ProcessFacility, ContextFacility> {
 public:
  std::string_view name() const override { return "process"; }

 private:
  void exit(const Arguments& args, const Invocation& invocation) {
    int code = 0;
    if (const Json* given = args.find("code")) {
      if (!given->is_number_integer() || given->get<std::int64_t>() < INT32_MIN ||
          given->get<std::int64_t>() > INT32_MAX) {
        return invocation.responder.reject(args.invalid("code", "expected an i32").message);
      }
      code = given->get<int>();
    }
    // Answered before the exit is asked for, so the call never ends as dropped.
    invocation.responder.resolve(nullptr);
    context().request_exit(code);
  }

  void restart(const Arguments&, const Invocation& invocation) {
    if (auto started = start_again(); !started) return invocation.responder.reject(started.error().message);
    invocation.responder.resolve(nullptr);
    context().request_exit(0);
  }

  friend class CommandTableFacility<ProcessFacility, ContextFacility>;
  static constexpr Command kCommands[] = {
      {"exit", &ProcessFacility::exit},
      {"restart", &ProcessFacility::restart},
  };

  // The new process starts once this one has ended, so it becomes the
  // running instance instead of handing itself over to the ending one.
  static Result<void> start_again() {
    auto exe = running_executable();
    if (!exe) return make_error("failed to restart: " + exe.error().message);
    if (auto started = start_after_exit(*exe, running_arguments()); !started) {
      return make_error("failed to restart: " + started.error().message);
    }
    return success();
  }
};

}  // namespace

std::unique_ptr<Facility> make_process_facility() { return std::make_unique<ProcessFacility>(); }

}  // namespace runtime

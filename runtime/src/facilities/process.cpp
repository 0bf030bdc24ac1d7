#include "runtime/facilities/process.hpp"

#include <cstdint>

#include "runtime/arguments.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/program_files.hpp"

namespace runtime {

namespace {

class ProcessFacility final : public Facility {
 public:
  std::string_view name() const override { return "process"; }
  bool has_command(std::string_view command) const override { return command == "exit" || command == "restart"; }

  Result<void> init(FacilityContext& context, const Json&) override {
    context_ = &context;
    return success();
  }

 protected:
  void handle(std::string_view command, Invocation invocation) override {
    if (command == "exit") {
      const Arguments args(invocation, command);
      int code = 0;
      if (const Json* given = args.find("code")) {
        if (!given->is_number_integer() || given->get<std::int64_t>() < INT32_MIN ||
            given->get<std::int64_t>() > INT32_MAX) {
          invocation.responder.reject(args.invalid("code", "expected an i32").message);
          return;
        }
        code = given->get<int>();
      }
      // Answered before the exit is asked for, so the call never ends as dropped.
      invocation.responder.resolve(nullptr);
      context_->request_exit(code);
      return;
    }
    if (auto started = start_again(); !started) {
      invocation.responder.reject(started.error().message);
      return;
    }
    invocation.responder.resolve(nullptr);
    context_->request_exit(0);
  }

 private:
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

  FacilityContext* context_ = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_process_facility() { return std::make_unique<ProcessFacility>(); }

}  // namespace runtime

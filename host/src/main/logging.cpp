// INTEGRATION-PENDING: replaced by the log core once it lands.
#include "main/logging.hpp"

#include <cstdlib>

#include "runtime/facilities/basic.hpp"

namespace quillvane {

std::string read_log_level_text() {
  const char* value = std::getenv("LOG_LEVEL");
  return value != nullptr ? value : "info";
}

LogSetup make_log_setup(const std::string& level_text) {
  LogSetup setup;
  setup.level_text = level_text;
  setup.make_facility = [](const std::string&) { return runtime::make_named_facility("log"); };
  return setup;
}

void write_shell_record(ShellLevel, const std::string&) {}
void apply_log_size_rule() {}

}  // namespace quillvane

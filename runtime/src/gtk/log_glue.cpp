#include "app_impl.hpp"
#include "runtime/log.hpp"

namespace runtime {

void write_debug_record(const char* target, const std::string& message) {
  if (!passes(LogLevel::Debug, global_max_level())) return;
  write_log(LogLevel::Debug, target, message);
}

}  // namespace runtime

/*
 * Gives the shell its toolkit log routing and a debug writer for any component target.
 */
#include "app_impl.hpp"
#include "runtime/glib_log.hpp"
#include "runtime/log.hpp"

namespace runtime {

void install_toolkit_log_routing() { install_glib_log_routing(); }

void write_debug_record(ComponentTarget target, const std::string& message) {
  // Skipped entirely when the global level excludes debug records.
  if (!passes(LogLevel::Debug, global_max_level())) return;
  write_log(LogLevel::Debug, target, message);
}

}  // namespace runtime

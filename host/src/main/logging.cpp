/*
 * Reads the log level from LOG_LEVEL and turns it into the logging facility's per-target settings.
 * It also writes the shell's own records under the shell target, dropping any that the global
 * maximum level excludes.
 */
#include "main/logging.hpp"

#include <cstdlib>

#include "config/context.hpp"

namespace quillvane {

std::string read_log_level_text() { return runtime::log_level_text(std::getenv("LOG_LEVEL")); }

runtime::LogSettings make_log_settings(const std::string& level_text) {
  const runtime::LevelFilter level = runtime::log_level_or_info(level_text);
  // Runtime component targets are named through kBrandName, so their names follow the brand.
  const auto runtime_target = [](runtime::ComponentTarget target) {
    return runtime::component_target_name(kBrandName, target);
  };
  runtime::LogSettings settings = runtime::new_log_settings();
  // Replaces the targets with exactly one, the log directory.
  runtime::set_log_targets(settings, {runtime::LogTarget{runtime::LogTarget::Kind::LogDir, ""}});
  runtime::set_target_level(settings, std::string(kShellLogTarget), level);
  runtime::set_target_level(settings, runtime_target(runtime::kHttpLogTarget), level);
  runtime::set_target_level(settings, std::string(kFileWatchLogTarget), runtime::LevelFilter::Off);
  runtime::set_target_level(settings, std::string(kWebSocketIoLogTarget), runtime::LevelFilter::Off);
  runtime::set_target_level(settings, std::string(kWebSocketProtocolLogTarget), runtime::LevelFilter::Off);
  runtime::set_target_level(settings, runtime_target(runtime::kToolkitLogTarget), runtime::LevelFilter::Off);
  return settings;
}

void write_shell_record(runtime::LogLevel level, const std::string& message) {
  // A record above the global maximum is dropped here without reaching write_log.
  if (!runtime::passes(level, runtime::global_max_level())) return;
  runtime::write_log(level, kShellLogTarget, message);
}

}  // namespace quillvane

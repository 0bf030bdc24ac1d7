/*
 * Sets up logging from the log settings. init opens a file in the app's log folder when a folder
 * target is configured, notes whether stdout is a target, and installs a Logger that shares that
 * file. The destructor uninstalls that same logger. apply_size_rule and log_file_path both work
 * through file_, which stays null when there is no folder target.
 */
#include "runtime/facilities/log.hpp"

#include <algorithm>
#include <system_error>

#include "runtime/facility_context.hpp"

namespace runtime {

namespace fs = std::filesystem;

LogFacility::LogFacility(LogSettings settings) : settings_(std::move(settings)) {}

LogFacility::~LogFacility() {
  // Only uninstalls when init got far enough to install a logger.
  if (logger_) uninstall_logger(logger_.get());
}

Result<void> LogFacility::init(FacilityContext& context, const Json& config) {
  // Only the first folder target is used; any later one is ignored.
  const auto folder_target = std::find_if(settings_.targets.begin(), settings_.targets.end(), [](const LogTarget& t) {
    return t.kind == LogTarget::Kind::LogDir;
  });
  const bool to_stdout = std::any_of(settings_.targets.begin(), settings_.targets.end(),
                                     [](const LogTarget& t) { return t.kind == LogTarget::Kind::Stdout; });

  std::shared_ptr<LogFile> file;
  if (folder_target != settings_.targets.end()) {
    auto folder = context.app_log_dir();
    if (!folder) return folder.error();
    std::error_code error;
    // A failed directory check is cleared and treated as a missing folder, so creation is tried;
    // only a failure to create it fails init.
    if (!fs::is_directory(*folder, error)) {
      error.clear();
      fs::create_directories(*folder, error);
      if (error) return make_error("cannot create the log folder " + folder->string() + ": " + error.message());
    }
    // An empty file name falls back to the product name plus .log, e.g. "Notes.log" for a product
    // named Notes.
    const std::string file_name =
        folder_target->file_name.empty() ? context.app_info().product_name + ".log" : folder_target->file_name;
    auto opened = LogFile::open(*folder / file_name);
    if (!opened) return opened.error();
    file = std::move(*opened);
  }

  // file_ is set only after every step that can fail has passed, so a failed init leaves no
  // half-opened file behind.
  file_ = std::move(file);
  logger_ = std::make_shared<const Logger>(settings_, file_, to_stdout, context.app_info().branding.name);
  install_logger(logger_);
  return success();
}

Result<void> LogFacility::apply_size_rule() {
  if (!file_) return success();  // no file target: nothing to measure
  return file_->apply_size_rule(settings_.max_file_size);
}

fs::path LogFacility::log_file_path() const { return file_ ? file_->path() : fs::path(); }

std::unique_ptr<LogFacility> make_log_facility(LogSettings settings) {
  return std::make_unique<LogFacility>(std::move(settings));
}

}  // namespace runtime

// The logging facility ("log"): opens the log file in the log folder while
// the application is built and installs the process-wide logger.
#pragma once

#include <filesystem>
#include <memory>

#include "runtime/facility.hpp"
#include "runtime/log.hpp"

namespace runtime {

class LogFacility : public Facility {
 public:
  explicit LogFacility(LogSettings settings);
  ~LogFacility() override;  // uninstalls its logger

  std::string_view name() const override { return "log"; }

  // Resolves the log folder, creates it when missing, opens the log file
  // for appending (creating it) and installs the logger. A failure installs
  // nothing and fails with its text. Does not apply the size rule.
  Result<void> init(FacilityContext& context, const Json& config) override;

  // The size rule: an existing log file larger than the maximum size is
  // deleted and a new, empty one started. Run it only in the process that
  // becomes the running instance, right after the single-instance decision:
  // a second launch must not delete the file the running instance writes to.
  // A failure is a failed start-up, like a failed init.
  Result<void> apply_size_rule();

  // The log file's path; empty before init.
  std::filesystem::path log_file_path() const;

 private:
  LogSettings settings_;
  std::shared_ptr<LogFile> file_;
  std::shared_ptr<const Logger> logger_;
};

std::unique_ptr<LogFacility> make_log_facility(LogSettings settings);

}  // namespace runtime

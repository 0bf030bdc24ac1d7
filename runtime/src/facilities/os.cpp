/*
 * Reports fixed Linux values to the page, together with the OS version and the machine
 * architecture. Both are read from the system on each call to page_values.
 */
#include "runtime/facilities/os.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <string>

namespace runtime {

namespace {

// The distribution's version from /etc/os-release, else the kernel's release.
std::string os_version() {
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    if (line.starts_with("VERSION_ID=")) {
      // 11 is the length of "VERSION_ID=". One pair of surrounding double quotes is stripped, so
      // VERSION_ID="40" gives 40.
      std::string value = line.substr(11);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  // Without the file or the key, the kernel release from uname is used, and "unknown" if uname
  // fails as well.
  struct utsname name {};
  if (uname(&name) == 0) return name.release;
  return "unknown";
}

std::string machine_arch() {
  struct utsname name {};
  // Falls back to x86_64 when uname fails.
  if (uname(&name) == 0) return name.machine;
  return "x86_64";
}

class OsFacility final : public Facility {
 public:
  std::string_view name() const override { return "os"; }

  Json page_values() const override {
    return Json{{"eol", "\n"},          {"os_type", "linux"},      {"platform", "linux"}, {"family", "unix"},
                {"version", os_version()}, {"arch", machine_arch()}, {"exe_extension", ""}};
  }
};

}  // namespace

std::unique_ptr<Facility> make_os_facility() { return std::make_unique<OsFacility>(); }

}  // namespace runtime

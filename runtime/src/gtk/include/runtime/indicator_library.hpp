// The indicator library that shows the tray icon, opened when the first tray
// is made rather than linked: the program then starts without the loader's
// work on it and the four libraries it pulls in, which the first window does
// not need. Its header still gives the types, constants and signatures.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <memory>

#include "runtime/dynamic_library.hpp"
#include "runtime/result.hpp"

namespace runtime {

class IndicatorLibrary {
 public:
  static constexpr const char* kFileName = "libayatana-appindicator3.so.1";

  // Loads the library and finds every function the tray calls; an error
  // names the library and what the loader reported.
  static Result<std::unique_ptr<IndicatorLibrary>> open(const char* file_name = kFileName);

  decltype(&app_indicator_new) new_indicator = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;

 private:
  explicit IndicatorLibrary(DynamicLibrary library) : library_(std::move(library)) {}
  DynamicLibrary library_;
};

}  // namespace runtime

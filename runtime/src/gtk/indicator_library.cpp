#include "runtime/indicator_library.hpp"

#include <string>

namespace runtime {

Result<std::unique_ptr<IndicatorLibrary>> IndicatorLibrary::open(const char* file_name) {
  const std::string failure = std::string("the tray icon library ") + file_name + " could not be loaded: ";
  // It and the libraries it pulls in register GObject types, which stay
  // registered, with their functions' addresses, for the life of the process:
  // the library is never unloaded.
  auto opened = DynamicLibrary::open(file_name);
  if (!opened) return make_error(failure + opened.error().message);
  IndicatorLibrary library(std::move(*opened));
  const DynamicLibrary& found_in = library.library_;
  for (const Result<void>& found : {found_in.find("app_indicator_new", library.new_indicator),
                                    found_in.find("app_indicator_set_menu", library.set_menu),
                                    found_in.find("app_indicator_set_title", library.set_title),
                                    found_in.find("app_indicator_set_status", library.set_status),
                                    found_in.find("app_indicator_set_icon_full", library.set_icon_full)}) {
    if (!found) return make_error(failure + found.error().message);
  }
  return std::make_unique<IndicatorLibrary>(std::move(library));
}

}  // namespace runtime

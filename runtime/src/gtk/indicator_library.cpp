#include "runtime/indicator_library.hpp"

#include <dlfcn.h>

#include <string>

namespace runtime {

namespace {

std::string loader_message() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown error";
}

// Finds one function by name, typed as the header declares it; on failure,
// what the loader said, which names the function.
template <class Function>
Result<void> find(void* handle, const char* symbol, Function*& function) {
  dlerror();
  function = reinterpret_cast<Function*>(dlsym(handle, symbol));
  if (function == nullptr) return make_error(loader_message());
  return success();
}

}  // namespace

void IndicatorLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

Result<std::unique_ptr<IndicatorLibrary>> IndicatorLibrary::open(const char* file_name) {
  const std::string failure = std::string("the tray icon library ") + file_name + " could not be loaded: ";
  // Local: its symbols stay out of the program's global scope. Never
  // unloaded: it and the libraries it pulls in register GObject types, which
  // stay registered, with their functions' addresses, for the life of the
  // process; closing the handle only gives up this reference.
  void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return make_error(failure + loader_message());
  IndicatorLibrary library;
  library.handle_.reset(handle);
  for (const Result<void>& found : {find(handle, "app_indicator_new", library.new_indicator),
                                    find(handle, "app_indicator_set_menu", library.set_menu),
                                    find(handle, "app_indicator_set_title", library.set_title),
                                    find(handle, "app_indicator_set_status", library.set_status),
                                    find(handle, "app_indicator_set_icon_full", library.set_icon_full)}) {
    if (!found) return make_error(failure + found.error().message);
  }
  return std::make_unique<IndicatorLibrary>(std::move(library));
}

}  // namespace runtime

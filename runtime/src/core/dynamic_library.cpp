/*
 * Wraps a dlopen handle that dlclose releases when the DynamicLibrary is destroyed; opening
 * resolves all symbols at once and keeps them local, and failed opens or lookups carry the
 * loader's error text.
 */
#include "runtime/dynamic_library.hpp"

#include <dlfcn.h>

namespace runtime {

namespace {

std::string loader_message() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown error";
}

}  // namespace

void DynamicLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

Result<DynamicLibrary> DynamicLibrary::open(const char* file_name) {
  // RTLD_NODELETE keeps the library mapped after dlclose, so addresses found earlier stay usable.
  void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return make_error(loader_message());
  DynamicLibrary library;
  library.handle_.reset(handle);
  return library;
}

Result<void*> DynamicLibrary::find_address(const char* symbol) const {
  // Clears any earlier error so that a failed lookup reports its own message.
  dlerror();
  void* address = dlsym(handle_.get(), symbol);
  if (address == nullptr) return make_error(loader_message());
  return address;
}

}  // namespace runtime

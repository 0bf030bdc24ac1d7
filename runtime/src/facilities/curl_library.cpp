#include "curl_library.hpp"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace runtime::http {

namespace {

std::string loader_message() {
  const char* message = dlerror();
  return message != nullptr ? message : "unknown error";
}

}  // namespace

void CurlLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

Result<std::unique_ptr<CurlLibrary>> CurlLibrary::open(const char* name) {
  const std::string failure = std::string("the HTTP library ") + name + " could not be loaded: ";
  // Local: its symbols stay out of the program's global scope, so nothing
  // else binds to them by accident. Never unloaded: a handle may be ended
  // after the engine that opened the library (the HTTP client's cookie
  // store outlives its engine).
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return make_error(failure + loader_message());
  auto library = std::make_unique<CurlLibrary>();
  library->handle_.reset(handle);

  bool resolved = true;
  std::string missing;
  auto resolve = [&](auto& function, const char* symbol) {
    if (!resolved) return;
    dlerror();
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
      resolved = false;
      missing = loader_message();
      return;
    }
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
  };
  resolve(library->global_init, "curl_global_init");
  resolve(library->global_cleanup, "curl_global_cleanup");
  resolve(library->easy_init, "curl_easy_init");
  resolve(library->easy_cleanup, "curl_easy_cleanup");
  resolve(library->easy_setopt, "curl_easy_setopt");
  resolve(library->easy_getinfo, "curl_easy_getinfo");
  resolve(library->easy_strerror, "curl_easy_strerror");
  resolve(library->slist_append, "curl_slist_append");
  resolve(library->slist_free_all, "curl_slist_free_all");
  resolve(library->share_init, "curl_share_init");
  resolve(library->share_setopt, "curl_share_setopt");
  resolve(library->share_cleanup, "curl_share_cleanup");
  resolve(library->multi_init, "curl_multi_init");
  resolve(library->multi_cleanup, "curl_multi_cleanup");
  resolve(library->multi_add_handle, "curl_multi_add_handle");
  resolve(library->multi_remove_handle, "curl_multi_remove_handle");
  resolve(library->multi_perform, "curl_multi_perform");
  resolve(library->multi_info_read, "curl_multi_info_read");
  resolve(library->multi_poll, "curl_multi_poll");
  resolve(library->multi_wakeup, "curl_multi_wakeup");
  if (!resolved) return make_error(failure + missing);
  return library;
}

}  // namespace runtime::http

// libcurl, opened when the first HTTP transfer needs it instead of with the
// program. libcurl brings nine libraries nothing else here needs (a second
// TLS stack, LDAP, SASL, SSH, RTMP and what they need); linked, the dynamic
// loader mapped and relocated them before `main`, ahead of the first window,
// for transfers that come seconds after start, if at all.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "runtime/dynamic_library.hpp"
#include "runtime/result.hpp"

namespace runtime::http {

// The OpenSSL build: the extra trusted certificates are added to its
// SSL_CTX (see curl_support.hpp).
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// The libcurl functions the shell calls, resolved from the opened library.
class CurlLibrary {
 public:
  // An error naming the library and what the loader said when it cannot be
  // opened or lacks one of the functions. The library is never unloaded (a
  // handle may end after the engine that opened it: the HTTP client's cookie
  // store outlives its engine).
  static Result<std::unique_ptr<CurlLibrary>> open(const char* name = kCurlLibraryName);

  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;

 private:
  explicit CurlLibrary(DynamicLibrary library) : library_(std::move(library)) {}
  DynamicLibrary library_;
};

}  // namespace runtime::http

/*
 * Loads libcurl at run time and fills CurlLibrary's function-pointer members from it. open wraps
 * the opened library in a CurlLibrary and looks up each function by its exported name. It hands
 * the object out only when every lookup succeeded, so callers never receive a partly filled table.
 */
#include "curl_library.hpp"

#include <string>

namespace runtime::http {

Result<std::unique_ptr<CurlLibrary>> CurlLibrary::open(const char* name) {
  // Every failure message starts with this prefix naming the library, followed by what the loader
  // or the symbol lookup reported.
  const std::string failure = std::string("the HTTP library ") + name + " could not be loaded: ";
  auto library = DynamicLibrary::open(name);
  if (!library) return make_error(failure + library.error().message);
  // Built as a local first because the constructor is private. It is moved into the heap object
  // only after every lookup has succeeded.
  CurlLibrary curl(std::move(*library));
  const DynamicLibrary& opened = curl.library_;
  // Every lookup runs while the initializer list is built, before the loop checks any of them. The
  // loop then reports only the first failure, in list order. Each successful find has already
  // stored its pointer into the matching member of curl.
  for (const Result<void>& found : {opened.find("curl_global_init", curl.global_init),
                                    opened.find("curl_global_cleanup", curl.global_cleanup),
                                    opened.find("curl_easy_init", curl.easy_init),
                                    opened.find("curl_easy_cleanup", curl.easy_cleanup),
                                    opened.find("curl_easy_setopt", curl.easy_setopt),
                                    opened.find("curl_easy_getinfo", curl.easy_getinfo),
                                    opened.find("curl_easy_strerror", curl.easy_strerror),
                                    opened.find("curl_slist_append", curl.slist_append),
                                    opened.find("curl_slist_free_all", curl.slist_free_all),
                                    opened.find("curl_share_init", curl.share_init),
                                    opened.find("curl_share_setopt", curl.share_setopt),
                                    opened.find("curl_share_cleanup", curl.share_cleanup),
                                    opened.find("curl_multi_init", curl.multi_init),
                                    opened.find("curl_multi_cleanup", curl.multi_cleanup),
                                    opened.find("curl_multi_add_handle", curl.multi_add_handle),
                                    opened.find("curl_multi_remove_handle", curl.multi_remove_handle),
                                    opened.find("curl_multi_perform", curl.multi_perform),
                                    opened.find("curl_multi_info_read", curl.multi_info_read),
                                    opened.find("curl_multi_poll", curl.multi_poll),
                                    opened.find("curl_multi_wakeup", curl.multi_wakeup),
                                    opened.find("curl_version_info", curl.version_info)}) {
    if (!found) return make_error(failure + found.error().message);
  }
  return std::make_unique<CurlLibrary>(std::move(curl));
}

}  // namespace runtime::http

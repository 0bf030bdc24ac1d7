// What the facilities that speak HTTP through libcurl share: owning handles,
// libcurl's global start-up, and trust in extra certificates (tests' own CA)
// on top of the system's.
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "curl_library.hpp"
#include "runtime/result.hpp"

namespace runtime::http {

// CURL and CURLSH are both plain void, so each handle kind has its own
// deleter; each ends its handle through the library that made it.
struct EasyDeleter {
  const CurlLibrary* curl = nullptr;
  void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
struct ShareDeleter {
  const CurlLibrary* curl = nullptr;
  void operator()(CURLSH* share) const { curl->share_cleanup(share); }
};
struct ListDeleter {
  const CurlLibrary* curl = nullptr;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;

// Keeps libcurl's global state alive while its owner exists (reference
// counted by libcurl).
struct CurlGlobal {
  explicit CurlGlobal(const CurlLibrary& library) : curl(library), code(library.global_init(CURL_GLOBAL_DEFAULT)) {}
  ~CurlGlobal() {
    if (code == CURLE_OK) curl.global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  const CurlLibrary& curl;
  CURLcode code;
};

// Appends `line` to `list` (which may be empty); false, with `list` as it
// was, when curl could not.
bool append_line(const CurlLibrary& curl, std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line);

// Every certificate of a PEM file; an error when there is none.
Result<std::vector<Certificate>> load_certificates(const std::filesystem::path& file);

// Makes `easy` trust the system's certificates, looked up in the system's
// folder where libcurl knows one, and `certificates` besides (they must
// outlive the transfer; none may be given).
CURLcode trust_certificates(const CurlLibrary& curl, CURL* easy, const std::vector<Certificate>& certificates);

}  // namespace runtime::http

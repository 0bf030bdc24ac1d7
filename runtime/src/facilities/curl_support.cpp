#include "curl_support.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <system_error>

namespace runtime::http {

namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Runs after curl has set up the TLS context with the system's trust.
CURLcode add_certificates(CURL*, void* ssl_context, void* user) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  for (const auto& certificate : *static_cast<const std::vector<Certificate>*>(user)) {
    X509_STORE_add_cert(store, certificate.get());  // already there on a reused context: harmless
  }
  ERR_clear_error();
  return CURLE_OK;
}

// Where libcurl was built to find the system's certificates in a hashed
// folder as well as in one bundle file (Debian: /etc/ssl/certs and its
// ca-certificates.crt, both written by update-ca-certificates from the same
// certificates), a connection looks up in the folder only the issuers its
// server's chain names. With the bundle, OpenSSL reads every certificate in
// it (some 140) into each connection's TLS context: about 0.4 MiB a
// connection, held while libcurl keeps the connection for reuse.
bool system_folder_suffices(const curl_version_info_data* info) {
  if (info == nullptr || info->age < CURLVERSION_SEVENTH || info->capath == nullptr) return false;
  std::error_code error;
  return std::filesystem::is_directory(info->capath, error);
}

}  // namespace

Result<std::vector<Certificate>> load_certificates(const std::filesystem::path& file) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(file.c_str(), "r"));
  if (!bio) return make_error("failed to read the trusted certificates in " + file.string());
  std::vector<Certificate> certificates;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate);
  }
  ERR_clear_error();  // the read that ended the loop leaves an end-of-file error behind
  if (certificates.empty()) return make_error("no certificate found in " + file.string());
  return certificates;
}

CURLcode trust_certificates(const CurlLibrary& curl, CURL* easy, const std::vector<Certificate>& certificates) {
  if (system_folder_suffices(curl.version_info(CURLVERSION_NOW))) {
    const CURLcode code = curl.easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    if (code != CURLE_OK) return code;
  }
  if (certificates.empty()) return CURLE_OK;
  CURLcode code = curl.easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_certificates);
  if (code == CURLE_OK) {
    code = curl.easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<std::vector<Certificate>*>(&certificates));
  }
  return code;
}

bool append_line(const CurlLibrary& curl, std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
  curl_slist* grown = curl.slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list = std::unique_ptr<curl_slist, ListDeleter>(grown, ListDeleter{&curl});
  return true;
}

}  // namespace runtime::http

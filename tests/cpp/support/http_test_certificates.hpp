// Throw-away certificates for TLS tests, made with the openssl command at
// test time in a temporary folder that is removed afterwards: a CA, a server
// certificate it signs for 127.0.0.1 and localhost, and a server TLS context.
#pragma once

#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace test_support {

class TestCertificates {
 public:
  TestCertificates() {
    std::random_device random;
    // Two random_device draws in the name keep concurrent test runs from sharing a folder.
    folder_ = std::filesystem::temp_directory_path() / ("quillvane-tls-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                             "basicConstraints=CA:FALSE\n"
                                             "keyUsage=digitalSignature,keyEncipherment\n"
                                             "extendedKeyUsage=serverAuth\n";
    const std::string dir = folder_.string();
    // A prime256v1 EC key with no passphrase, so the later commands and SSL_CTX can read it
    // without a prompt.
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // A self-signed CA, valid two days, allowed to sign certificates.
    run("openssl req -x509" + key + " -keyout " + dir + "/ca.key -out " + dir +
        "/ca.pem -days 2 -subj /CN=Quillvane-Test-CA -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req" + key + " -keyout " + dir + "/server.key -out " + dir + "/server.csr -subj /CN=127.0.0.1");
    // The CA signs the request with server.ext applied; -CAcreateserial writes its serial file
    // into the same folder.
    run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " + dir + "/ca.key -CAcreateserial -out " +
        dir + "/server.pem -days 2 -extfile " + dir + "/server.ext");

    // The server context uses the signed certificate and key; clients should trust ca_file().
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_file(context_, (folder_ / "server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, (folder_ / "server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("test certificates: cannot load the server certificate");
    }
  }
  ~TestCertificates() {
    SSL_CTX_free(context_);
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(folder_, ignored);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  std::filesystem::path ca_file() const { return folder_ / "ca.pem"; }
  SSL_CTX* server_context() const { return context_; }

 private:
  static void run(const std::string& command) {
    // Runs through the shell, so openssl must be on PATH; output is discarded and any nonzero exit
    // throws with the command text.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("test certificates: command failed: " + command);
    }
  }

  std::filesystem::path folder_;
  SSL_CTX* context_ = nullptr;
};

}  // namespace test_support

// Sends prepared requests with libcurl: TLS always verified (the system's
// trust plus an optional PEM file), one in-memory cookie store for the
// process, redirects followed only inside the request's scope.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "http_request.hpp"
#include "runtime/result.hpp"

namespace runtime::http {

class HttpClient {
 public:
  // Fails when `extra_ca_file` is given and holds no readable certificate.
  static Result<std::unique_ptr<HttpClient>> create(const std::filesystem::path& extra_ca_file);

  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  ~HttpClient();

  // Sends the request and reads the whole response; blocks the calling
  // thread. Safe to call from several threads at once. Setting `cancelled`
  // ends the exchange with "Request canceled".
  Result<ResponseData> execute(const PreparedRequest& request, const std::atomic<bool>& cancelled) const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime::http

// Sends prepared requests with libcurl: TLS always verified (the system's
// trust plus an optional PEM file), one in-memory cookie store for the
// process, redirects followed only inside the request's scope. Exchanges run
// on the client's own transfer thread, never on a worker of the shared pool.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "http_request.hpp"
#include "runtime/result.hpp"
#include "transfer_engine.hpp"

namespace runtime::http {

class HttpClient {
 public:
  // Fails when `extra_ca_file` is given and holds no readable certificate.
  static Result<std::unique_ptr<HttpClient>> create(const std::filesystem::path& extra_ca_file);

  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  // Drops the exchanges still running; their `done` is not called.
  ~HttpClient();

  using Done = std::function<void(Result<ResponseData>)>;

  // Sends the request and reads the whole response, following redirects;
  // returns at once. `done` runs once, on the client's transfer thread (on
  // the calling thread, before `send` returns, for a data: URL), with the
  // response or the failure; "Request canceled" once `cancellation` was
  // cancelled, which ends the running transfer at once.
  void send(PreparedRequest request, std::shared_ptr<Cancellation> cancellation, Done done) const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime::http

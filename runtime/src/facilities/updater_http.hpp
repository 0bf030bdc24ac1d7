// The update facility's HTTP GETs: TLS always verified (the system's trust
// plus an optional PEM file), redirects followed, and limits that keep a
// stalled or endless update host from holding a worker forever: a connect
// time-out, a stall time-out (nothing received for that long) and a cap on
// the body's size.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace runtime::update {

struct TransferLimits {
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
  std::uint64_t max_body_size = 0;
};

struct GetRequest {
  std::string url;
  std::string accept;            // the Accept header
  std::string protocols;         // what the URL and its redirects may use: "https" or "http,https"
  TransferLimits limits;
  // Called for every chunk of a successful (2xx) response's body, with the
  // chunk and the Content-Length when the response had one.
  std::function<void(std::string_view chunk, std::optional<std::uint64_t> content_length)> on_chunk;
};

struct GetResponse {
  long status = 0;
  std::string body;  // empty unless the status is 2xx
};

class UpdateHttp {
 public:
  // Fails when `extra_ca_file` is given and holds no readable certificate.
  static Result<std::unique_ptr<UpdateHttp>> create(const std::filesystem::path& extra_ca_file);

  struct Impl;
  explicit UpdateHttp(std::unique_ptr<Impl> impl);
  ~UpdateHttp();

  // Sends the GET and reads the response; blocks the calling thread. A
  // response outside 2xx ends the transfer after its head.
  Result<GetResponse> get(const GetRequest& request) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The user agent of every update request.
inline constexpr const char* kUpdaterUserAgent = "quillvane-updater/1.0";

}  // namespace runtime::update

// The update facility's HTTP GETs, run on the facility's own transfer thread:
// https only (redirects included), TLS always verified (the system's trust
// plus an optional PEM file), and limits that keep a silent, stalled or
// endless update host from holding anything for long: a connect time-out, a
// time limit for the whole transfer, an optional minimum speed and a cap on
// the body's size.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/log.hpp"
#include "runtime/result.hpp"

namespace runtime::update {

struct TransferLimits {
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds total_timeout{30000};  // the whole transfer, connect included
  // The transfer ends when less than `min_speed` bytes a second arrive for
  // `min_speed_time`; 0 sets no such rule.
  long min_speed = 0;
  std::chrono::seconds min_speed_time{0};
  std::uint64_t max_body_size = 0;
};

struct GetRequest {
  std::string url;
  std::string accept;  // the Accept header
  TransferLimits limits;
  // Receives the body of a 2xx response piece by piece, with the
  // Content-Length when the response had one; a failure ends the transfer
  // with it. Unset: the body is kept in `GetResponse::body`.
  std::function<Result<void>(std::string_view piece, std::optional<std::uint64_t> content_length)> on_body;
};

struct GetResponse {
  long status = 0;
  std::string body;  // empty unless the status is 2xx and no `on_body` took it
};

class UpdateHttp {
 public:
  // Fails when `extra_ca_file` is given and holds no readable certificate.
  // Every request names itself `user_agent`.
  static Result<std::unique_ptr<UpdateHttp>> create(const std::filesystem::path& extra_ca_file, std::string user_agent);

  struct Impl;
  explicit UpdateHttp(std::unique_ptr<Impl> impl);
  // Drops the transfers still running; their `done` is not called.
  ~UpdateHttp();

  using Done = std::function<void(Result<GetResponse>)>;

  // Sends the GET and returns at once; `done` runs once, on the transfer
  // thread, with the response or the failure. A response outside 2xx ends
  // the transfer after its head.
  void get(GetRequest request, Done done) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The updater's records go out under this target.
inline constexpr ComponentTarget kUpdaterLogTarget{"updater"};

}  // namespace runtime::update

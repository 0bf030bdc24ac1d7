// Prepared requests and received responses of the HTTP facility, kept per
// calling window under resource ids (rid).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "http_request.hpp"
#include "runtime/result.hpp"
#include "transfer_engine.hpp"

namespace runtime::http {

class FetchResources {
 public:
  std::uint32_t add_request(const std::string& window, PreparedRequest request);

  struct Sending {
    PreparedRequest request;
    std::shared_ptr<Cancellation> cancellation;
  };
  // Takes the request out to send it; its rid stays known (so it can be
  // cancelled) until `finish_send` or `abandon_send`.
  Result<Sending> begin_send(const std::string& window, std::uint32_t rid);

  // Stores a response body under a new rid; "Request canceled" when the
  // request was cancelled while it was being sent.
  Result<std::uint32_t> finish_send(const std::string& window, std::uint32_t rid, std::string body);

  // Forgets a request whose exchange failed.
  void abandon_send(const std::string& window, std::uint32_t rid);

  // Removes a response and hands back its body.
  Result<std::string> take_body(const std::string& window, std::uint32_t rid);

  // Cancels a request (prepared or being sent) or drops a response.
  Result<void> cancel(const std::string& window, std::uint32_t rid);

 private:
  struct Pending {
    PreparedRequest request;
    bool cancelled = false;
  };
  struct InFlight {
    std::shared_ptr<Cancellation> cancellation;
  };
  struct Body {
    std::string bytes;
  };
  using Resource = std::variant<Pending, InFlight, Body>;

  Resource* find(const std::string& window, std::uint32_t rid);
  void erase(const std::string& window, std::uint32_t rid);

  std::mutex mutex_;
  std::map<std::string, std::map<std::uint32_t, Resource>> windows_;
  std::uint32_t next_rid_ = 1;
};

// The failure for a rid the calling window does not hold (of that kind).
std::string resource_not_found(std::uint32_t rid);

}  // namespace runtime::http

/*
 * Keeps each window's fetch state as a variant. An entry moves from Pending (prepared) to InFlight
 * (being sent, holding a shared Cancellation); the InFlight entry is then erased and replaced by a
 * Body holding the response bytes under a fresh rid. Every public method takes the one mutex,
 * because send callbacks call in from the client's transfer thread; find and erase expect it to be
 * held already. Rids come from one counter shared by all windows, so a body rid differs from the
 * request rid it replaces.
 */
#include "http_resources.hpp"

namespace runtime::http {

std::string resource_not_found(std::uint32_t rid) {
  return "resource not found for the given rid: " + std::to_string(rid);
}

// Returns null for an unknown window as well as an unknown rid, so a rid from another window is
// reported the same as one that never existed.
FetchResources::Resource* FetchResources::find(const std::string& window, std::uint32_t rid) {
  const auto table = windows_.find(window);
  if (table == windows_.end()) return nullptr;
  const auto entry = table->second.find(rid);
  return entry == table->second.end() ? nullptr : &entry->second;
}

// A window's table is removed once its last rid goes, so the outer map keeps no empty tables.
void FetchResources::erase(const std::string& window, std::uint32_t rid) {
  const auto table = windows_.find(window);
  if (table == windows_.end()) return;
  table->second.erase(rid);
  if (table->second.empty()) windows_.erase(table);
}

std::uint32_t FetchResources::add_request(const std::string& window, PreparedRequest request) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_rid_++;
  windows_[window].emplace(rid, Pending{std::move(request), false});
  return rid;
}

Result<FetchResources::Sending> FetchResources::begin_send(const std::string& window, std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  Resource* resource = find(window, rid);
  // A rid that is already in flight or holds a body counts as not found, so the same request
  // cannot be sent twice.
  auto* pending = resource ? std::get_if<Pending>(resource) : nullptr;
  if (!pending) return make_error(resource_not_found(rid));
  // A request cancelled before sending is removed here and reported as canceled, so its rid is
  // gone afterwards.
  if (pending->cancelled) {
    erase(window, rid);
    return make_error("Request canceled");
  }
  Sending sending{std::move(pending->request), std::make_shared<Cancellation>()};
  *resource = InFlight{sending.cancellation};
  return sending;
}

Result<std::uint32_t> FetchResources::finish_send(const std::string& window, std::uint32_t rid, std::string body) {
  std::lock_guard lock(mutex_);
  Resource* resource = find(window, rid);
  auto* in_flight = resource ? std::get_if<InFlight>(resource) : nullptr;
  // A missing entry counts as canceled too. Either way the request rid is erased before any body
  // is stored.
  const bool cancelled = !in_flight || in_flight->cancellation->cancelled();
  erase(window, rid);
  if (cancelled) return make_error("Request canceled");
  const std::uint32_t response_rid = next_rid_++;
  windows_[window].emplace(response_rid, Body{std::move(body)});
  return response_rid;
}

void FetchResources::abandon_send(const std::string& window, std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  erase(window, rid);
}

Result<std::string> FetchResources::take_body(const std::string& window, std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  Resource* resource = find(window, rid);
  auto* body = resource ? std::get_if<Body>(resource) : nullptr;
  if (!body) return make_error(resource_not_found(rid));
  std::string bytes = std::move(body->bytes);
  erase(window, rid);
  return bytes;
}

// Cancelling only marks prepared and in-flight requests, leaving their entries for begin_send or
// finish_send to remove; a stored body is dropped at once.
Result<void> FetchResources::cancel(const std::string& window, std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  Resource* resource = find(window, rid);
  if (!resource) return make_error(resource_not_found(rid));
  if (auto* pending = std::get_if<Pending>(resource)) {
    pending->cancelled = true;
  } else if (auto* in_flight = std::get_if<InFlight>(resource)) {
    in_flight->cancellation->cancel();
  } else {
    erase(window, rid);
  }
  return success();
}

}  // namespace runtime::http

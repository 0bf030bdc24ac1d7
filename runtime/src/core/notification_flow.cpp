/*
 * Keeps bounded bookkeeping for notifications. One part counts the notifications in flight, up to
 * kMaxInFlight, and start and finished must be called in pairs. Another remembers the last id
 * shown under each non-empty tag and drops the oldest tag at kMaxTags. A third records the failure
 * kinds already reported, up to kMaxFailureKinds.
 */
#include "runtime/notification_flow.hpp"

namespace runtime {

bool NotificationFlow::start() {
  if (in_flight_ >= kMaxInFlight) return false;
  ++in_flight_;
  return true;
}

void NotificationFlow::finished() {
  if (in_flight_ > 0) --in_flight_;
}

std::uint32_t NotificationFlow::shown_under(const std::string& tag) const {
  if (tag.empty()) return 0;
  const auto found = shown_by_tag_.find(tag);
  return found == shown_by_tag_.end() ? 0 : found->second;
}

void NotificationFlow::remember_shown(const std::string& tag, std::uint32_t id) {
  if (tag.empty()) return;
  const auto found = shown_by_tag_.find(tag);
  if (found != shown_by_tag_.end()) {
    found->second = id;
    return;
  }
  // Eviction happens only when a new tag is added; updating a known tag keeps its place, so the
  // order is by first insertion.
  if (shown_by_tag_.size() >= kMaxTags) {
    shown_by_tag_.erase(tags_oldest_first_.front());
    tags_oldest_first_.pop_front();
  }
  shown_by_tag_.emplace(tag, id);
  tags_oldest_first_.push_back(tag);
}

bool NotificationFlow::first_of_kind(const std::string& kind) {
  // Once the set is full, every kind not yet in it returns false.
  if (failure_kinds_.count(kind) != 0 || failure_kinds_.size() >= kMaxFailureKinds) return false;
  failure_kinds_.insert(kind);
  return true;
}

}  // namespace runtime

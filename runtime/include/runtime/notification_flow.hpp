// How the pages' desktop notifications flow to the desktop's notification
// service. However many a page sends, only a few calls wait for the service
// at once (one that never answers holds no more than those); a notification
// with a tag replaces the one last shown under that tag in place; and each
// kind of failure is written to the log once, not once per notification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace runtime {

class NotificationFlow {
 public:
  // Calls that may wait for the service at once; further notifications are dropped.
  static constexpr std::size_t kMaxInFlight = 8;
  // Tags whose shown notification is remembered; the oldest is forgotten first.
  static constexpr std::size_t kMaxTags = 32;
  // Failure kinds remembered as logged; past them nothing more is logged.
  static constexpr std::size_t kMaxFailureKinds = 32;

  // Whether one more notification may go to the service now. Each true is
  // matched by one finished() once its calls have ended.
  bool start();
  void finished();
  std::size_t in_flight() const { return in_flight_; }

  // The service's id of the notification last shown under `tag`; 0 for none
  // (and for the empty tag, which names no tag).
  std::uint32_t shown_under(const std::string& tag) const;
  void remember_shown(const std::string& tag, std::uint32_t id);

  // True the first time a failure of `kind` is reported, false afterwards.
  bool first_of_kind(const std::string& kind);

 private:
  std::size_t in_flight_ = 0;
  std::map<std::string, std::uint32_t> shown_by_tag_;
  std::deque<std::string> tags_oldest_first_;
  std::set<std::string> failure_kinds_;
};

}  // namespace runtime

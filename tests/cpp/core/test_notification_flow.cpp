// The flow of desktop notifications to the desktop's service: a bounded
// number of calls in flight, replacement in place by tag, one log line per
// kind of failure.
#include <gtest/gtest.h>

#include <string>

#include "runtime/notification_flow.hpp"

namespace {

using runtime::NotificationFlow;

// start refuses once kMaxInFlight calls are running, and each finished call frees one slot; extra
// finished calls leave the count at zero rather than below it.
TEST(NotificationFlow, HoldsAtMostTheCapInFlightAndFreesASlotPerFinishedCall) {
  NotificationFlow flow;
  std::size_t started = 0;
  for (int i = 0; i < 1000; ++i) started += flow.start() ? 1 : 0;
  EXPECT_EQ(started, NotificationFlow::kMaxInFlight);
  EXPECT_EQ(flow.in_flight(), NotificationFlow::kMaxInFlight);
  flow.finished();
  EXPECT_TRUE(flow.start());
  EXPECT_FALSE(flow.start());
  for (std::size_t i = 0; i < NotificationFlow::kMaxInFlight + 5; ++i) flow.finished();
  EXPECT_EQ(flow.in_flight(), 0u);
  EXPECT_TRUE(flow.start());
}

// An empty tag is never remembered and an unknown tag answers 0; once kMaxTags tags are held, a
// new tag pushes out the oldest, here "summary", and keeps the rest.
TEST(NotificationFlow, RemembersTheLastIdShownUnderEachTagForgettingTheOldestTagFirst) {
  NotificationFlow flow;
  EXPECT_EQ(flow.shown_under("summary"), 0u);
  flow.remember_shown("summary", 7);
  flow.remember_shown("summary", 9);
  flow.remember_shown("", 11);
  EXPECT_EQ(flow.shown_under("summary"), 9u);
  EXPECT_EQ(flow.shown_under(""), 0u);
  for (std::size_t i = 0; i < NotificationFlow::kMaxTags - 1; ++i) flow.remember_shown("tag" + std::to_string(i), 100 + i);
  EXPECT_EQ(flow.shown_under("summary"), 9u);
  flow.remember_shown("one more", 500);
  EXPECT_EQ(flow.shown_under("summary"), 0u);
  EXPECT_EQ(flow.shown_under("tag0"), 100u);
  EXPECT_EQ(flow.shown_under("one more"), 500u);
}

// Each failure kind is reported only the first time, and once kMaxFailureKinds distinct kinds are
// known, new kinds are no longer reported either.
TEST(NotificationFlow, ReportsEachFailureKindOnceAndAtMostTheCapOfKinds) {
  NotificationFlow flow;
  EXPECT_TRUE(flow.first_of_kind("notify:g-io-error-quark:24"));
  EXPECT_FALSE(flow.first_of_kind("notify:g-io-error-quark:24"));
  EXPECT_TRUE(flow.first_of_kind("capabilities:g-dbus-error-quark:2"));
  std::size_t reported = 2;
  for (int i = 0; i < 100; ++i) reported += flow.first_of_kind("kind" + std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(reported, NotificationFlow::kMaxFailureKinds);
}

}  // namespace

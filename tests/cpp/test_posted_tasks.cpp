// Tasks handed to a GLib main loop from other threads.
#include "runtime/posted_tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets its own GMainContext, so its sources and polls never touch the default context or
// another test's loop. The destructor drops the one reference that g_main_context_new gave.
struct Loop {
  GMainContext* context = g_main_context_new();
  ~Loop() { g_main_context_unref(context); }
};

// The turn handler records how many tasks a turn holds and then runs them in the order given. The
// lambda captures turn_sizes by reference, so the vector must outlive the returned watch; each
// test declares it first, so it is destroyed after the watch.
std::unique_ptr<runtime::PostedTasks> watch(Loop& loop, std::vector<std::size_t>& turn_sizes) {
  auto tasks = runtime::PostedTasks::create(loop.context, [&turn_sizes](auto& turn) {
    turn_sizes.push_back(turn.size());
    for (auto& task : turn) task();
  });
  EXPECT_TRUE(tasks.ok());
  return std::move(*tasks);
}

TEST(PostedTasks, PostsFromOtherThreadsWakeTheLoopAndRunInTheOrderEachThreadPosted) {
  Loop loop;
  std::vector<std::size_t> turn_sizes;
  auto posted = watch(loop, turn_sizes);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<int>> seen(kThreads);  // touched by the loop's thread only
  std::atomic<int> ran = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each poster posts its i values in ascending order, so seen[t] must read 0, 1, …, kEach-1
        // if each thread's order is kept. Tasks from different threads may interleave freely. Only
        // the loop's thread runs tasks, so seen needs no lock.
        posted->post([&, t, i] {
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  // The loop blocks in its poll until a post wakes it; a lost wake-up would
  // leave it there until this deadline.
  bool timed_out = false;
  // The deadline is attached to the same context, so a blocking iteration still returns after 20
  // seconds if no post ever wakes it. Its callback sets timed_out and removes the source.
  GSource* deadline = g_timeout_source_new_seconds(20);
  g_source_set_callback(
      deadline, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &timed_out, nullptr);
  g_source_attach(deadline, loop.context);
  while (ran < kThreads * kEach && !timed_out) g_main_context_iteration(loop.context, TRUE);
  // Destroy detaches the deadline when it has not fired yet; unref drops the reference that
  // g_timeout_source_new_seconds returned.
  g_source_destroy(deadline);
  g_source_unref(deadline);
  // Joining after the loop is enough: once every task has run, every post call has been made.
  for (auto& poster : posters) poster.join();
  ASSERT_FALSE(timed_out) << ran << " of " << kThreads * kEach << " tasks ran";
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

// A task posted while a turn runs is not added to that turn. The first iteration runs the two
// tasks queued before it (a turn of 2); the nested post forms the next turn (a turn of 1).
TEST(PostedTasks, TasksPostedByARunningTaskWaitForTheNextTurn) {
  Loop loop;
  std::vector<std::size_t> turn_sizes;
  auto posted = watch(loop, turn_sizes);
  std::vector<std::string> order;
  posted->post([&] {
    order.push_back("first");
    posted->post([&] { order.push_back("posted by first"); });
  });
  posted->post([&] { order.push_back("second"); });
  g_main_context_iteration(loop.context, FALSE);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  g_main_context_iteration(loop.context, FALSE);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
  EXPECT_EQ(turn_sizes, (std::vector<std::size_t>{2, 1}));
  // Nothing left: the loop is not woken again.
  EXPECT_FALSE(g_main_context_iteration(loop.context, FALSE));
}

// Counts the loop's polls that found something ready.
int g_ready_polls = 0;
// This wraps g_poll unchanged and counts only the polls that report at least one ready descriptor.
gint counting_poll(GPollFD* fds, guint count, gint timeout) {
  const gint ready = g_poll(fds, count, timeout);
  if (ready > 0) ++g_ready_polls;
  return ready;
}

TEST(PostedTasks, ATurnWakesTheLoopOnce) {
  Loop loop;
  g_main_context_set_poll_func(loop.context, counting_poll);
  std::vector<std::size_t> turn_sizes;
  auto posted = watch(loop, turn_sizes);
  // The counter is a global, so it is reset after the watch exists and before the one post. This
  // keeps any earlier count out of the check.
  g_ready_polls = 0;
  posted->post([] {});
  // Of the three non-blocking iterations, one should run the single-task turn and the other two
  // should find nothing ready.
  for (int i = 0; i < 3; ++i) g_main_context_iteration(loop.context, FALSE);
  EXPECT_EQ(turn_sizes, (std::vector<std::size_t>{1}));
  // A second ready poll would be a wake-up with nothing to run.
  EXPECT_EQ(g_ready_polls, 1);
}

TEST(PostedTasks, AWatchDestroyedWithTasksWaitingLeavesTheLoopQuiet) {
  Loop loop;
  std::vector<std::size_t> turn_sizes;
  bool ran = false;
  {
    // The watch is destroyed with a task still queued. Its source must go with it, so the next
    // iteration dispatches nothing and the captured `ran` is never written.
    auto posted = watch(loop, turn_sizes);
    posted->post([&] { ran = true; });
  }
  EXPECT_FALSE(g_main_context_iteration(loop.context, FALSE));
  EXPECT_FALSE(ran);
}

}  // namespace

// Tasks handed to the main loop from any thread. Every task posted before a
// turn runs in that turn, in the order posted; tasks they post wait for the
// next turn.
//
// The loop watches an eventfd of its own that a posting thread writes to.
// Attaching a new idle source from the posting thread would take the main
// context's lock, which the loop takes in every turn to prepare and check
// its sources: with a channel message arriving from a worker every few
// milliseconds, the two threads then met on that lock about once a message.
//
// A task that runs a nested main loop sees the tasks posted meanwhile run in
// it, as it would with a new idle source for them.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

class PostedTasks {
 public:
  using Task = std::function<void()>;
  // Runs one turn's tasks; given them in the order posted.
  using RunTurn = std::function<void(std::vector<Task>& tasks)>;

  // Watches for posts on `context` (the default context when null), at the
  // default priority.
  static Result<std::unique_ptr<PostedTasks>> create(GMainContext* context, RunTurn run_turn);
  // Only through create, which makes the wake-up first.
  struct Key {
    explicit Key() = default;
  };
  PostedTasks(Key, int wakeup_fd, RunTurn run_turn);
  ~PostedTasks();
  PostedTasks(const PostedTasks&) = delete;
  PostedTasks& operator=(const PostedTasks&) = delete;

  // From any thread.
  void post(Task task);

 private:
  static gboolean on_wakeup(gint fd, GIOCondition condition, gpointer data);

  const int wakeup_fd_;
  RunTurn run_turn_;
  GSource* source_ = nullptr;
  std::mutex mutex_;
  std::vector<Task> waiting_;
};

}  // namespace runtime

#include "runtime/posted_tasks.hpp"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace runtime {

Result<std::unique_ptr<PostedTasks>> PostedTasks::create(GMainContext* context, RunTurn run_turn) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return make_error(std::string("cannot make the main loop's wake-up for posted tasks: ") + std::strerror(errno));
  auto tasks = std::make_unique<PostedTasks>(Key{}, fd, std::move(run_turn));
  tasks->source_ = g_unix_fd_source_new(fd, G_IO_IN);
  // GLib takes a source's descriptors out of the poll while it dispatches
  // and puts them back after, which wakes the loop for one more turn each
  // time; a source that may recurse stays in the poll.
  g_source_set_can_recurse(tasks->source_, TRUE);
  g_source_set_callback(tasks->source_, G_SOURCE_FUNC(on_wakeup), tasks.get(), nullptr);
  g_source_attach(tasks->source_, context);
  return tasks;
}

PostedTasks::PostedTasks(Key, int wakeup_fd, RunTurn run_turn) : wakeup_fd_(wakeup_fd), run_turn_(std::move(run_turn)) {}

PostedTasks::~PostedTasks() {
  if (source_ != nullptr) {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  ::close(wakeup_fd_);
}

void PostedTasks::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    // Tasks already waiting mean the loop has been woken for them.
    const bool wakeup_sent = !waiting_.empty();
    waiting_.push_back(std::move(task));
    if (wakeup_sent) return;
  }
  const std::uint64_t one = 1;
  // Only a full counter (2^64 - 2 wake-ups unread) refuses; then the loop is
  // woken already.
  [[maybe_unused]] const auto written = ::write(wakeup_fd_, &one, sizeof one);
}

gboolean PostedTasks::on_wakeup(gint fd, GIOCondition, gpointer data) {
  auto& self = *static_cast<PostedTasks*>(data);
  // Read before taking the tasks: a post after the read wakes the loop again,
  // so none is left waiting without a wake-up.
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
  std::vector<Task> tasks;
  {
    std::lock_guard lock(self.mutex_);
    tasks.swap(self.waiting_);
  }
  if (!tasks.empty()) self.run_turn_(tasks);
  return G_SOURCE_CONTINUE;
}

}  // namespace runtime

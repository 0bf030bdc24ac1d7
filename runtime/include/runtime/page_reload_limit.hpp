// Whether a page whose web process ended is loaded again. A process that
// dies again right after each load (a page that crashes it, a machine short
// of memory) would otherwise be relaunched in a loop: a page that loses its
// process more than `max_reloads` times within `window` is left alone.
#pragma once

#include <chrono>
#include <deque>

namespace runtime {

class PageReloadLimit {
 public:
  using Clock = std::chrono::steady_clock;

  PageReloadLimit(unsigned max_reloads, Clock::duration window) : max_reloads_(max_reloads), window_(window) {}

  // The page lost its process at `now` (never earlier than the last call's
  // `now`): whether to load it again. False once this loss makes more than
  // `max_reloads` within the window ending at `now`.
  bool reload_after_loss(Clock::time_point now);

 private:
  unsigned max_reloads_;
  Clock::duration window_;
  std::deque<Clock::time_point> losses_;  // within the window, oldest first
};

}  // namespace runtime

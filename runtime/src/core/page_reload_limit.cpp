/*
 * A reload after a loss is allowed only while at most max_reloads_ losses fall within the last
 * window_.
 */
#include "runtime/page_reload_limit.hpp"

namespace runtime {

bool PageReloadLimit::reload_after_loss(Clock::time_point now) {
  while (!losses_.empty() && now - losses_.front() >= window_) losses_.pop_front();
  losses_.push_back(now);
  return losses_.size() <= max_reloads_;
}

}  // namespace runtime

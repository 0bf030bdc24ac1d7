// Calls a facility the way the bridge does, for tests: an Invocation whose
// reply is awaited, whose channel argument turns into a recorder of the
// messages the facility sends, and whose caller and scope the test picks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/facility.hpp"

namespace test_support {

// The messages a channel delivered, in sequence order.
class ChannelRecorder {
 public:
  // The channel argument a page would pass.
  static runtime::Json marker() { return runtime::Json{{"__CHANNEL__", 7}}; }

  runtime::Channel make_channel(const std::shared_ptr<ChannelRecorder>& self) {
    return runtime::Channel(7, [self](std::uint64_t seq, runtime::Json message, runtime::Channel::Delivery delivery) {
      std::lock_guard lock(self->mutex_);
      if (self->holding_) self->held_.push_back(std::move(delivery));
      self->sequence_ok_ = self->sequence_ok_ && seq == self->messages_.size();
      if (self->types_only_ && message.is_object()) message = message["type"];
      self->messages_.push_back(std::move(message));
      self->changed_.notify_all();
    });
  }

  // Keeps only each message's type, for floods whose payloads do not matter.
  void keep_types_only() { types_only_ = true; }

  // A page that does not take its messages: their deliveries are kept until
  // `take_held` lets them go.
  void hold_deliveries() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void take_held() {
    std::vector<runtime::Channel::Delivery> taken;
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
      taken.swap(held_);
    }
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  // Waits until at least `count` messages arrived; false on timeout.
  bool wait_for(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
  }

  std::vector<runtime::Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  bool numbered_in_order() const {
    std::lock_guard lock(mutex_);
    return sequence_ok_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<runtime::Json> messages_;
  bool sequence_ok_ = true;
  bool types_only_ = false;
  bool holding_ = false;
  std::vector<runtime::Channel::Delivery> held_;
};

struct CallOptions {
  std::string window = "main";
  runtime::ScopeEntries scope;
  std::shared_ptr<ChannelRecorder> channel;
};

// A call in flight: its reply arrives later, from any thread.
class PendingCall {
 public:
  PendingCall(runtime::Facility& facility, std::string_view command, runtime::Json args, CallOptions options = {})
      : promise_(std::make_shared<std::promise<runtime::Reply>>()), future_(promise_->get_future()) {
    runtime::Invocation invocation{
        "plugin:" + std::string(facility.name()) + "|" + std::string(command),
        runtime::Caller{options.window, options.window, "quillvane://localhost/"},
        std::move(args),
        runtime::Responder([promise = promise_](runtime::Reply reply) { promise->set_value(std::move(reply)); }),
        std::move(options.scope),
        [recorder = options.channel](const runtime::Json& argument) -> runtime::Result<runtime::Channel> {
          if (!recorder || argument != ChannelRecorder::marker()) return runtime::make_error("invalid channel");
          return recorder->make_channel(recorder);
        }};
    facility.invoke(command, std::move(invocation));
  }

  // The reply; throws when none comes within `timeout`.
  runtime::Reply get(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    if (future_.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("no reply in time");
    return future_.get();
  }

  bool answered() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  std::shared_ptr<std::promise<runtime::Reply>> promise_;
  std::future<runtime::Reply> future_;
};

inline runtime::Reply call(runtime::Facility& facility, std::string_view command, runtime::Json args,
                           CallOptions options = {}) {
  return PendingCall(facility, command, std::move(args), std::move(options)).get();
}

}  // namespace test_support

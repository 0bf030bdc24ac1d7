// A message channel created by a page: streamed results (WebSocket messages,
// download progress) reach the page that created it, numbered from 0 so the
// page can hand them on strictly in order.
//
// Each message travels with a Delivery, which the carrier keeps until the
// page has taken the message (or it is dropped). A producer that can wait,
// such as a connection that can stop reading, asks how much is still on its
// way and pauses until the page has caught up, so that a fast sender cannot
// pile messages up in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/json.hpp"

namespace runtime {

class Channel {
  struct State;

 public:
  // Releasing it (handing the message over, or dropping it) takes the
  // message's weight off what is on its way.
  class Delivery {
   public:
    Delivery() = default;
    Delivery(Delivery&& other) noexcept = default;
    Delivery& operator=(Delivery&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
        weight_ = other.weight_;
      }
      return *this;
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() { release(); }

   private:
    friend class Channel;
    Delivery(std::shared_ptr<State> state, std::size_t weight) : state_(std::move(state)), weight_(weight) {}
    void release() {
      if (state_) Channel::released(std::move(state_), weight_);
    }
    std::shared_ptr<State> state_;
    std::size_t weight_ = 0;
  };

  // Called with each message, its sequence number and its delivery, from any
  // thread; the bridge carries it to the page on the UI thread (and drops it
  // when the page that created the channel is gone).
  using Sink = std::function<void(std::uint64_t seq, Json message, Delivery delivery)>;

  Channel(std::uint32_t id, Sink sink) : state_(std::make_shared<State>(id, std::move(sink))) {}

  std::uint32_t id() const { return state_->id; }

  // `weight`: what the message costs while on its way (its payload's bytes,
  // say); any measure the producer compares against its own limit.
  void send(Json message, std::size_t weight = 1) const {
    state_->in_flight += weight;
    // Numbering and handing over happen under one lock so that sequence order
    // is also hand-over order for each channel.
    std::lock_guard lock(state_->mutex);
    state_->sink(state_->next_seq++, std::move(message), Delivery(state_, weight));
  }

  // The weight of the messages sent and not yet taken by the page.
  std::size_t in_flight() const { return state_->in_flight.load(); }

  // Runs `resume` once `in_flight()` is at most `level`: at once when it
  // already is, else on the thread that releases the delivery that gets it
  // there. One waiter at a time; a new one replaces the last.
  void when_at_most(std::size_t level, std::function<void()> resume) const {
    {
      std::lock_guard lock(state_->waiter_mutex);
      state_->waiter = std::move(resume);
      state_->waiter_level = level;
    }
    fire_waiter_if_at_most(*state_);
  }

 private:
  struct State {
    State(std::uint32_t channel_id, Sink channel_sink) : id(channel_id), sink(std::move(channel_sink)) {}
    std::uint32_t id;
    Sink sink;
    std::mutex mutex;
    std::uint64_t next_seq = 0;
    std::atomic<std::size_t> in_flight{0};
    std::mutex waiter_mutex;
    std::function<void()> waiter;
    std::size_t waiter_level = 0;
  };

  static void released(std::shared_ptr<State> state, std::size_t weight) {
    state->in_flight -= weight;
    fire_waiter_if_at_most(*state);
  }

  static void fire_waiter_if_at_most(State& state) {
    std::function<void()> resume;
    {
      std::lock_guard lock(state.waiter_mutex);
      if (!state.waiter || state.in_flight.load() > state.waiter_level) return;
      resume = std::move(state.waiter);
      state.waiter = nullptr;
    }
    resume();
  }

  std::shared_ptr<State> state_;
};

}  // namespace runtime

// A message channel created by a page: streamed results (WebSocket messages,
// download progress) reach the page that created it, numbered from 0 so the
// page can hand them on strictly in order.
#pragma once

#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/json.hpp"

namespace runtime {

class Channel {
 public:
  // Called with each message and its sequence number, from any thread; the
  // bridge carries it to the page on the UI thread (and drops it when the page
  // that created the channel is gone).
  using Sink = std::function<void(std::uint64_t seq, Json message)>;

  Channel(std::uint32_t id, Sink sink)
      : state_(std::make_shared<State>(id, std::move(sink))) {}

  std::uint32_t id() const { return state_->id; }

  void send(Json message) const {
    // Numbering and handing over happen under one lock so that sequence order
    // is also hand-over order for each channel.
    std::lock_guard lock(state_->mutex);
    state_->sink(state_->next_seq++, std::move(message));
  }

 private:
  struct State {
    State(std::uint32_t channel_id, Sink channel_sink) : id(channel_id), sink(std::move(channel_sink)) {}
    std::uint32_t id;
    Sink sink;
    std::mutex mutex;
    std::uint64_t next_seq = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace runtime

/*
 * Delivers at most one reply per command to a sink through a State that all copies of a Responder
 * share. The first resolve or reject wins, and later answers are ignored. When the last copy goes
 * away unanswered, the State's destructor sends a rejection.
 */
#include "runtime/responder.hpp"

namespace runtime {

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Responder::State::~State() {
  if (!answered && sink) sink(Reply{false, nullptr, "the command ended without a reply"});
}

void Responder::answer(Reply reply) const {
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    // The sink is moved out under the lock and called after it is released, so a sink that calls
    // back into this responder does not block and sees it as answered.
    if (state_->answered) return;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(std::move(reply));
}

void Responder::resolve(Json value) const { answer(Reply{true, std::move(value), {}}); }

void Responder::reject(std::string text) const { answer(Reply{false, nullptr, std::move(text)}); }

bool Responder::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

}  // namespace runtime

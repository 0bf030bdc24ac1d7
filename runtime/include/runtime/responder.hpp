// The reply path of one command call: answered exactly once, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/json.hpp"

namespace runtime {

// What goes back to the page: a JSON value (the promise resolves) or an error
// text (the promise rejects with that text).
struct Reply {
  bool ok = true;
  Json value;
  std::string error;
};

class Responder {
 public:
  // The sink is called at most once, on whichever thread answers; it must be
  // safe to call from any thread (the bridge hands the reply to the UI thread).
  using Sink = std::function<void(Reply)>;

  explicit Responder(Sink sink);

  void resolve(Json value) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct State {
    std::mutex mutex;
    Sink sink;
    bool answered = false;
    ~State();  // a call nobody answered is rejected, never left hanging
  };
  void answer(Reply reply) const;

  std::shared_ptr<State> state_;
};

}  // namespace runtime

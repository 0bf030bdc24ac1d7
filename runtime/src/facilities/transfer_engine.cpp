/*
 * Implements TransferEngine and Cancellation. `curl()` opens libcurl under the mutex on first use.
 * `add` and `cancel` only queue requests under the mutex and wake the engine thread through
 * multi_wakeup. On each round, `run` moves the queued requests into the multi handle, drives it,
 * ends the finished transfers and sleeps in multi_poll. Cancellation records the id of an
 * exchange's current transfer, so a cancel reaches whichever hop is running.
 */
#include "transfer_engine.hpp"

#include <pthread.h>

#include <limits>

namespace runtime::http {

// The flag is set under the mutex, then the wake-up pulls the thread out of multi_poll so it sees
// the flag at the top of its loop and exits before the join returns.
TransferEngine::~TransferEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

// Opens the library, has Started's constructor run the global init, then makes the multi handle.
// On any failure the partly built Started is destroyed in reverse order.
Result<std::unique_ptr<TransferEngine::Started>> TransferEngine::start() {
  auto library = CurlLibrary::open();
  if (!library) return library.error();
  auto started = std::make_unique<Started>(std::move(*library));
  const CurlLibrary& curl = *started->library;
  if (started->global.code != CURLE_OK) {
    return make_error(std::string("libcurl could not start: ") + curl.easy_strerror(started->global.code));
  }
  started->multi.reset(curl.multi_init());
  if (!started->multi) return make_error("libcurl could not make its multi handle");
  return started;
}

// Only the first call tries to start libcurl; every later call gets the same library, or the same
// stored error, without a retry.
Result<const CurlLibrary*> TransferEngine::curl() {
  std::lock_guard lock(mutex_);
  if (!started_ && !start_failure_) {
    auto started = start();
    if (started) {
      started_ = std::move(*started);
    } else {
      start_failure_ = started.error();
    }
  }
  if (!started_) return *start_failure_;
  return static_cast<const CurlLibrary*>(started_->library.get());
}

void TransferEngine::wake() {
  // `started_` never changes once set, and every caller has held `mutex_`
  // since it could have been.
  if (started_) started_->library->multi_wakeup(started_->multi.get());
}

// Ids count up from 1 even when the engine is not started. The thread is made lazily by the first
// transfer that is actually queued.
TransferEngine::Id TransferEngine::add(std::unique_ptr<Transfer> transfer) {
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    if (started_) {
      added_.push_back(Running{id, std::move(transfer)});
      // The thread is started while the mutex is held, so two concurrent adds cannot both start
      // one.
      if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "http transfers");
      }
    }
  }
  // Only a transfer made without `curl()` finds the engine not started.
  if (transfer) {
    // `transfer` is still non-null only when it was not moved into `added_`. Its `ended` then runs
    // here on the calling thread, not on the engine's.
    transfer->ended(CURLE_FAILED_INIT);
    return id;
  }
  wake();
  return id;
}

// The id is only queued. It is matched in take_requests, and an id not found among the running
// transfers is dropped there.
void TransferEngine::cancel(Id id) {
  {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
  }
  wake();
}

// The handle leaves the multi handle and the map before `ended` runs, because `ended` may add the
// next transfer. The Transfer is destroyed when `transfer` goes out of scope after that.
void TransferEngine::finish(std::map<CURL*, Running>& running, std::map<CURL*, Running>::iterator entry,
                            CURLcode code) {
  started_->library->multi_remove_handle(started_->multi.get(), entry->first);
  std::unique_ptr<Transfer> transfer = std::move(entry->second.transfer);
  running.erase(entry);
  transfer->ended(code);
}

// Swapping empties the queues under a short lock. New transfers go into `running` before the
// cancels are matched, so a transfer added and cancelled in the same batch is still found and
// ended.
void TransferEngine::take_requests(std::map<CURL*, Running>& running) {
  std::vector<Running> added;
  std::vector<Id> cancelled;
  {
    std::lock_guard lock(mutex_);
    added.swap(added_);
    cancelled.swap(cancelled_);
  }
  for (Running& entry : added) {
    CURL* easy = entry.transfer->easy();
    // A handle that cannot join the multi handle is ended with CURLE_FAILED_INIT and never enters
    // `running`.
    if (easy == nullptr || started_->library->multi_add_handle(started_->multi.get(), easy) != CURLM_OK) {
      entry.transfer->ended(CURLE_FAILED_INIT);
      continue;
    }
    running.emplace(easy, std::move(entry));
  }
  for (Id id : cancelled) {
    // A linear search, since `running` is keyed by easy handle, not by id.
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->second.id != id) continue;
      finish(running, it, CURLE_ABORTED_BY_CALLBACK);
      break;
    }
  }
}

// `running` is keyed by easy handle because multi_info_read reports finished transfers by their
// easy handle.
void TransferEngine::run() {
  std::map<CURL*, Running> running;
  const CurlLibrary& curl = *started_->library;
  CURLM* multi = started_->multi.get();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    take_requests(running);
    int active = 0;
    curl.multi_perform(multi, &active);
    int queued = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
      // Only CURLMSG_DONE carries a transfer's result.
      if (message->msg != CURLMSG_DONE) continue;
      const auto entry = running.find(message->easy_handle);
      if (entry != running.end()) finish(running, entry, message->data.result);
    }
    // Sleeps until a socket is ready, curl's next timer, or a wake-up from
    // `add`, `cancel` or the destructor. While transfers run it also looks
    // once a second, so that their progress callbacks see a silent host;
    // with none it sleeps until woken, so an idle app has no timer here.
    const int wait_ms = running.empty() ? std::numeric_limits<int>::max() : 1000;
    curl.multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
  // On stop, the handles leave the multi handle, and the Transfers are destroyed with the map
  // without `ended`.
  for (auto& [easy, entry] : running) curl.multi_remove_handle(multi, easy);
}

// Holding the mutex keeps this from interleaving with `start`. With no transfer running, the flag
// makes the next `start` refuse.
void Cancellation::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (engine_ != nullptr && running_) engine_->cancel(*running_);
}

bool Cancellation::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

// Each start replaces `running_`, so a later cancel targets the latest hop. The engine ignores the
// id if that transfer has already ended.
bool Cancellation::start(TransferEngine& engine, std::unique_ptr<Transfer> transfer) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  engine_ = &engine;
  running_ = engine.add(std::move(transfer));
  return true;
}

}  // namespace runtime::http

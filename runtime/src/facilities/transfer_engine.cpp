#include "transfer_engine.hpp"

#include <pthread.h>

#include <limits>

namespace runtime::http {

TransferEngine::TransferEngine() {
  if (global_.code == CURLE_OK) multi_.reset(curl_multi_init());
}

TransferEngine::~TransferEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (multi_) curl_multi_wakeup(multi_.get());
  if (thread_.joinable()) thread_.join();
}

TransferEngine::Id TransferEngine::add(std::unique_ptr<Transfer> transfer) {
  Id id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    added_.push_back(Running{id, std::move(transfer)});
    if (!thread_.joinable() && multi_) {
      thread_ = std::thread([this] { run(); });
      pthread_setname_np(thread_.native_handle(), "http transfers");
    }
  }
  if (multi_) curl_multi_wakeup(multi_.get());
  return id;
}

void TransferEngine::cancel(Id id) {
  {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(id);
  }
  if (multi_) curl_multi_wakeup(multi_.get());
}

void TransferEngine::finish(std::map<CURL*, Running>& running, std::map<CURL*, Running>::iterator entry,
                            CURLcode code) {
  curl_multi_remove_handle(multi_.get(), entry->first);
  std::unique_ptr<Transfer> transfer = std::move(entry->second.transfer);
  running.erase(entry);
  transfer->ended(code);
}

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
    if (easy == nullptr || curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
      entry.transfer->ended(CURLE_FAILED_INIT);
      continue;
    }
    running.emplace(easy, std::move(entry));
  }
  for (Id id : cancelled) {
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->second.id != id) continue;
      finish(running, it, CURLE_ABORTED_BY_CALLBACK);
      break;
    }
  }
}

void TransferEngine::run() {
  std::map<CURL*, Running> running;
  CURLM* multi = multi_.get();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    take_requests(running);
    int active = 0;
    curl_multi_perform(multi, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      const auto entry = running.find(message->easy_handle);
      if (entry != running.end()) finish(running, entry, message->data.result);
    }
    // Sleeps until a socket is ready, curl's next timer, or a wake-up from
    // `add`, `cancel` or the destructor. While transfers run it also looks
    // once a second, so that their progress callbacks see a silent host;
    // with none it sleeps until woken, so an idle app has no timer here.
    const int wait_ms = running.empty() ? std::numeric_limits<int>::max() : 1000;
    curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
  }
  for (auto& [easy, entry] : running) curl_multi_remove_handle(multi, easy);
}

void Cancellation::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (engine_ != nullptr && running_) engine_->cancel(*running_);
}

bool Cancellation::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool Cancellation::start(TransferEngine& engine, std::unique_ptr<Transfer> transfer) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  engine_ = &engine;
  running_ = engine.add(std::move(transfer));
  return true;
}

}  // namespace runtime::http

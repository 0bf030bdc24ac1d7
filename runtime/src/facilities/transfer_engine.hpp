// Runs HTTP transfers through curl's multi interface on one thread of its
// own. No transfer waits for another, none occupies a worker of the shared
// pool (a silent or trickling host holds nothing but its own transfer), and
// a cancelled transfer ends at once. libcurl is opened by the engine's first
// transfer, not at start.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "curl_support.hpp"

namespace runtime::http {

// One transfer: an easy handle its maker has set up, and what follows its
// end. The engine owns it from `add` until it has ended.
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual CURL* easy() const = 0;
  // Called once, on the engine's thread, with curl's result, or with
  // CURLE_ABORTED_BY_CALLBACK when the transfer was cancelled. May add
  // further transfers (the next hop of a redirect).
  virtual void ended(CURLcode code) = 0;
};

class TransferEngine {
 public:
  using Id = std::uint64_t;

  TransferEngine() = default;
  // Stops the thread at once; transfers still running are dropped without
  // their `ended` (their owners' destructors still run).
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // libcurl, for making the engine's transfers: opened, its global state
  // started and the multi handle made on the first call, from any thread.
  // A failure is kept and returned to every later call.
  Result<const CurlLibrary*> curl();

  // Starts `transfer`, made with `curl()`; from any thread, the engine's own
  // included. The thread starts with the first transfer.
  Id add(std::unique_ptr<Transfer> transfer);

  // Ends a transfer at once; an id that has already ended is ignored.
  void cancel(Id id);

 private:
  struct MultiDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
  };
  // What the first transfer starts; destroyed in reverse order.
  struct Started {
    explicit Started(std::unique_ptr<CurlLibrary> opened)
        : library(std::move(opened)), global(*library), multi(nullptr, MultiDeleter{library.get()}) {}
    std::unique_ptr<CurlLibrary> library;
    CurlGlobal global;
    std::unique_ptr<CURLM, MultiDeleter> multi;
  };
  struct Running {
    Id id;
    std::unique_ptr<Transfer> transfer;
  };

  static Result<std::unique_ptr<Started>> start();
  void wake();
  void run();
  void take_requests(std::map<CURL*, Running>& running);
  void finish(std::map<CURL*, Running>& running, std::map<CURL*, Running>::iterator entry, CURLcode code);

  std::mutex mutex_;
  // Set once, under `mutex_`, by the first `curl()`; then read as is.
  std::unique_ptr<Started> started_;
  std::optional<Error> start_failure_;
  std::vector<Running> added_;
  std::vector<Id> cancelled_;
  Id next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

// Lets one exchange, which may run as several transfers one after another
// (redirects), be cancelled from any thread at any moment: before its first
// transfer, between two, or while one runs.
class Cancellation {
 public:
  void cancel();
  bool cancelled() const;

  // Adds `transfer` to `engine` as the exchange's running transfer; false,
  // and nothing is added, once the exchange was cancelled.
  bool start(TransferEngine& engine, std::unique_ptr<Transfer> transfer);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  TransferEngine* engine_ = nullptr;
  std::optional<TransferEngine::Id> running_;
};

}  // namespace runtime::http

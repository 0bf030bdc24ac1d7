// A facility context for unit tests: a real worker pool, a "UI thread" that
// runs queued tasks when the test pumps it, temporary folders, and a record of
// emitted events and exit requests of both kinds. Windows are not available here.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/facility_context.hpp"
#include "runtime/window_host.hpp"

namespace test_support {

struct EmittedEvent {
  std::string event;
  runtime::Json payload;
  std::string target;
};

class FakeFacilityContext : public runtime::FacilityContext {
 public:
  explicit FakeFacilityContext(std::filesystem::path root)
      : root_(std::move(root)), work_(boost::asio::make_work_guard(io_)) {
    info_ = {"Quillvane", "0.6.2", "dev.quillvane.app", runtime::Branding{"quillvane"}};
    for (int i = 0; i < 2; ++i) workers_.emplace_back([this] { io_.run(); });
  }
  ~FakeFacilityContext() override {
    work_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
  }

  const runtime::AppInfo& app_info() const override { return info_; }
  runtime::Result<std::filesystem::path> app_config_dir() const override { return root_ / "config"; }
  runtime::Result<std::filesystem::path> app_local_data_dir() const override { return root_ / "local"; }
  runtime::Result<std::filesystem::path> app_log_dir() const override { return root_ / "local" / "logs"; }
  boost::asio::io_context& io() override { return io_; }
  boost::asio::io_context& socket_io() override { return io_; }

  void run_on_main(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      main_queue_.push_back(std::move(task));
    }
    cv_.notify_all();
  }
  runtime::WindowHost& windows() override {
    if (window_host == nullptr) throw std::logic_error("this test gave the context no windows");
    return *window_host;
  }
  void emit(const std::string& event, const runtime::Json& payload, const std::string& target) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({event, payload, target});
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes.push_back(code);
  }
  void exit_at_once(int code) override {
    std::lock_guard lock(mutex_);
    immediate_exit_codes.push_back(code);
  }

  // Runs queued UI-thread tasks until `done()` holds or the timeout passes.
  template <class Pred>
  bool pump_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      std::deque<std::function<void()>> batch;
      {
        std::unique_lock lock(mutex_);
        if (main_queue_.empty()) {
          if (done()) return true;
          if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && main_queue_.empty()) return done();
        }
        batch.swap(main_queue_);
      }
      for (auto& task : batch) task();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  runtime::WindowHost* window_host = nullptr;  // set by tests that need windows
  std::vector<EmittedEvent> emitted;
  std::vector<int> exit_codes;            // orderly exits asked for
  std::vector<int> immediate_exit_codes;  // exits at once asked for

 private:
  std::filesystem::path root_;
  runtime::AppInfo info_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> main_queue_;
};

}  // namespace test_support

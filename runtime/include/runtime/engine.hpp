// The application's lifecycle, without a display: the start and exit
// sequences, the windows by label and document generation, what a new
// document forgets, closing and moving windows as run events, and the router,
// worker pool and state the application lends its facilities. A window
// backend implements the hooks (make a window, show it, load its page, carry
// channel messages, post to the UI thread, run the event loop, end the
// process); the engine decides when each happens.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/context.hpp"
#include "runtime/facility.hpp"
#include "runtime/facility_context.hpp"
#include "runtime/responder.hpp"
#include "runtime/result.hpp"
#include "runtime/router.hpp"
#include "runtime/state_registry.hpp"
#include "runtime/window_host.hpp"

namespace runtime {

// When a window's page loads during the start.
enum class PageLoad {
  AtOnce,           // the only page: now
  FirstOfSeveral,   // now; the other pages wait for its first paint
  AfterFirstPaint,  // once the first page has painted (or a fallback delay passed)
};

class EngineBackend {
 public:
  virtual ~EngineBackend() = default;

  // Makes the window `config` describes with its web view: not shown yet,
  // no page loaded.
  virtual void make_window(const WindowConfig& config) = 0;
  // Maximises, enters full screen and shows the window as `config` asks.
  virtual void show_window(const WindowConfig& config) = 0;
  virtual void load(const std::string& label, const std::string& url, PageLoad when) = 0;
  // Hands a channel message to the current document of `label`, keeping
  // `delivery` until the page has taken it.
  virtual void deliver_channel_message(const std::string& label, ChannelMessage message,
                                       Channel::Delivery delivery) = 0;
  // The page of `label` has a new document: whatever waits for the old one
  // (channel messages, events) is dropped.
  virtual void forget_page(const std::string& label) = 0;
  // Queues `task` for a later turn of the event loop; from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs the event loop, `first_turn` in its first turn.
  virtual void run_loop(std::function<void()> first_turn) = 0;
  // Ends the process with `code`; every end goes through here. A real
  // backend does not return.
  virtual void end_process(int code) = 0;
};

using SetupCall = std::function<Result<void>()>;

class Engine {
 public:
  // `context`, `app` (what facilities are lent) and `backend` outlive the
  // engine; the worker pool starts here, on the UI thread.
  Engine(const Context& context, FacilityContext& app, EngineBackend& backend,
         std::vector<std::unique_ptr<Facility>> facilities, AppCommandHandler app_commands, StateRegistry state);
  // Stops the worker pool and the sockets' thread and waits for them.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Router& router() { return *router_; }
  const Router& router() const { return *router_; }
  StateRegistry& state() { return state_; }
  boost::asio::io_context& io() { return io_; }
  boost::asio::io_context& socket_io() { return socket_io_; }

  // Runs once the windows exist, before the Ready run event; a failure ends
  // the process with 101.
  void set_setup(SetupCall setup) { setup_ = std::move(setup); }

  // The start. The loop's first turn makes the first window and starts its
  // page; the next turn makes the others (their pages wait for the first
  // page's first paint), runs the setup and sends Ready: the web process
  // launches in between.
  void run();

  // Runs `task` on the UI thread: at once when called there, else queued.
  void run_on_main(std::function<void()> task);

  // The orderly exit, once: ExitRequested, then Exit (facilities save what
  // they keep), then the end of the process with `code`. Requests while
  // exiting change nothing. From any thread.
  void request_exit(int code);
  // The end of the process with `code`, without run events. From any thread.
  void exit_at_once(int code);

  // The windows in the order they were made.
  std::vector<std::string> window_labels() const;
  // The document a window shows: 0 for its first, one more per new one.
  std::optional<std::uint64_t> generation(const std::string& label) const;

  // A page message from the window `label` whose page is at `page_url`;
  // channels it creates belong to the document it came from.
  void receive(const std::string& label, const std::string& page_url, std::string_view message, Responder responder);
  // A message from no window of ours: refused.
  void receive_from_elsewhere(Responder responder);

  // The window's page committed a new document, or its document died with
  // its web process: the old document's listeners and channels are forgotten.
  void document_committed(const std::string& label);
  // The user asked to close the window (frame button, keyboard): answers
  // whether it may close, that is whether no run-event handler prevented it.
  bool close_requested(const std::string& label);
  // The window's frame is at `position`: a change after its first known
  // position is a move.
  void window_positioned(const std::string& label, PhysicalPosition position);

 private:
  struct WindowRecord {
    std::string label;
    std::uint64_t generation = 0;
    std::optional<PhysicalPosition> position;
  };

  WindowRecord* find(const std::string& label);
  const WindowRecord* find(const std::string& label) const;
  void make_window(const WindowConfig& config, PageLoad when);
  void finish_start();
  Channel page_channel(const std::string& label, std::uint64_t generation, std::uint32_t id);

  const Context& context_;
  EngineBackend& backend_;
  StateRegistry state_;
  std::thread::id main_thread_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  // Connections' reads and writes run on one thread of their own: each
  // completion runs on the thread that waited for it, where on the pool a
  // message read woke one worker to hand the wait on to another (three
  // futex calls and a thread switch per message), and a slow file command
  // never holds a read up.
  boost::asio::io_context socket_io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> socket_work_;
  std::thread socket_thread_;
  std::unique_ptr<Router> router_;
  SetupCall setup_;
  std::vector<WindowRecord> windows_;  // in the order made
  bool exiting_ = false;
};

}  // namespace runtime

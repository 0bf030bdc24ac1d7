/*
 * Drives the app. The constructor starts a pool of io_ workers and one socket_io_ thread, which
 * the destructor stops and joins. run hands window creation to the backend's UI loop, and page
 * messages pass to the router along with a way to turn channel markers into channels. Each
 * window's record holds a document generation that document_committed raises, so channel messages
 * meant for an earlier document of that window are dropped. Work from other threads reaches the UI
 * thread through run_on_main.
 */
#include "runtime/engine.hpp"

#include <algorithm>
#include <cstdio>

#include "runtime/bridge_codec.hpp"
#include "runtime/page_origin.hpp"
#include "runtime/run_event.hpp"

namespace runtime {

namespace {

// Keeps the pool between 2 and 4 threads: a hardware_concurrency of 0 (unknown) or 1 gives 2, and
// 8 gives 4.
unsigned worker_count() { return std::max(2u, std::min(4u, std::thread::hardware_concurrency())); }

}  // namespace

Engine::Engine(const Context& context, FacilityContext& app, EngineBackend& backend,
               std::vector<std::unique_ptr<Facility>> facilities, AppCommandHandler app_commands, StateRegistry state)
    : context_(context),
      backend_(backend),
      state_(std::move(state)),
      main_thread_(std::this_thread::get_id()),
      work_(boost::asio::make_work_guard(io_)),
      socket_work_(boost::asio::make_work_guard(socket_io_)),
      router_(std::make_unique<Router>(context, app, std::move(facilities), std::move(app_commands))) {
  // The work guards made in the initializer list keep each run from returning while its queue is
  // empty.
  for (unsigned i = worker_count(); i > 0; --i) workers_.emplace_back([this] { io_.run(); });
  socket_thread_ = std::thread([this] { socket_io_.run(); });
}

Engine::~Engine() {
  // Releasing the guards and then stopping makes run return in every thread, even with handlers
  // still queued, so the joins below finish.
  work_.reset();
  socket_work_.reset();
  io_.stop();
  socket_io_.stop();
  for (auto& worker : workers_) worker.join();
  socket_thread_.join();
}

void Engine::run() {
  backend_.run_loop([this] {
    const auto& configs = context_.app.windows;
    // A lone window loads at once. With several, the first is marked FirstOfSeveral, and the rest
    // are made by the posted task after this callback returns, loading after first paint.
    if (!configs.empty()) make_window(configs.front(), configs.size() > 1 ? PageLoad::FirstOfSeveral : PageLoad::AtOnce);
    backend_.post([this] { finish_start(); });
  });
}

void Engine::finish_start() {
  const auto& configs = context_.app.windows;
  for (size_t i = 1; i < configs.size(); ++i) make_window(configs[i], PageLoad::AfterFirstPaint);
  if (setup_) {
    // The setup hook runs after every window exists; if it fails, the process ends with code 101
    // and Ready is never dispatched.
    if (auto setup = setup_(); !setup) {
      std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().message.c_str());
      return backend_.end_process(101);
    }
  }
  router_->dispatch_run_event(RunEvent{RunEventKind::Ready, {}});
}

void Engine::make_window(const WindowConfig& config, PageLoad when) {
  backend_.make_window(config);
  windows_.push_back(WindowRecord{config.label});
  // The window-state facility applies the saved size and position now,
  // before the window is first shown.
  router_->dispatch_run_event(RunEvent{RunEventKind::WindowCreated, config.label});
  backend_.show_window(config);
  // The configured url is resolved against the router's page origin.
  backend_.load(config.label, url_on_origin(router_->page_origin(), config.url), when);
}

void Engine::run_on_main(std::function<void()> task) {
  // On the UI thread the task runs inline, right now; from any other thread it is queued on the
  // backend.
  if (std::this_thread::get_id() == main_thread_) return task();
  backend_.post(std::move(task));
}

void Engine::request_exit(int code) {
  run_on_main([this, code] {
    // Only the first request dispatches the exit events; later ones are ignored, whatever their
    // code.
    if (exiting_) return;
    exiting_ = true;
    router_->dispatch_run_event(RunEvent{RunEventKind::ExitRequested, {}, code});
    router_->dispatch_run_event(RunEvent{RunEventKind::Exit, {}, code});
    backend_.end_process(code);
  });
}

// Unlike request_exit, this skips the exit events and the exiting_ flag.
void Engine::exit_at_once(int code) {
  run_on_main([this, code] { backend_.end_process(code); });
}

std::vector<std::string> Engine::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window.label);
  return labels;
}

std::optional<std::uint64_t> Engine::generation(const std::string& label) const {
  const WindowRecord* window = find(label);
  if (window == nullptr) return std::nullopt;
  return window->generation;
}

void Engine::receive(const std::string& label, const std::string& page_url, std::string_view message,
                     Responder responder) {
  // A label with no record counts as generation 0; channels made for this message stay tied to the
  // document that is current now.
  const std::uint64_t document = generation(label).value_or(0);
  router_->receive(Caller{label, label, page_url}, message, std::move(responder),
                   [this, label, document](const Json& argument) -> Result<Channel> {
                     const auto id = decode_channel_marker(argument);
                     if (!id) return make_error("expected a channel");
                     return page_channel(label, document, *id);
                   });
}

// A caller with no page: an empty Caller, no page url and no channel maker.
void Engine::receive_from_elsewhere(Responder responder) { router_->receive(Caller{}, {}, std::move(responder), {}); }

Channel Engine::page_channel(const std::string& label, std::uint64_t generation, std::uint32_t id) {
  return Channel(id, [this, label, generation, id](std::uint64_t seq, Json message, Channel::Delivery delivery) {
    auto held = std::make_shared<Channel::Delivery>(std::move(delivery));
    run_on_main([this, label, generation, id, seq, message = std::move(message), held]() mutable {
      // Only the document that created the channel receives its messages.
      const WindowRecord* window = find(label);
      // A closed window or a newer document drops the message; for example, a channel made at
      // generation 3 gets nothing once a reload raises the generation to 4.
      if (window == nullptr || window->generation != generation) return;
      backend_.deliver_channel_message(label, ChannelMessage{id, seq, std::move(message)}, std::move(*held));
    });
  });
}

void Engine::document_committed(const std::string& label) {
  WindowRecord* window = find(label);
  if (window == nullptr) return;
  // A new document invalidates the old page's channels, and the router and backend drop their
  // state for that page.
  ++window->generation;
  router_->forget_page(label);
  backend_.forget_page(label);
}

bool Engine::close_requested(const std::string& label) {
  RunEvent event{RunEventKind::CloseRequested, label};
  router_->dispatch_run_event(event);
  // Listeners may set prevent_close on the event; a true result means the window may close.
  return !event.prevent_close;
}

void Engine::window_positioned(const std::string& label, PhysicalPosition position) {
  WindowRecord* window = find(label);
  if (window == nullptr) return;
  // The first position report is only recorded; WindowMoved fires only when a later report differs
  // in x or y.
  const bool moved = window->position && (window->position->x != position.x || window->position->y != position.y);
  window->position = position;
  if (moved) router_->dispatch_run_event(RunEvent{RunEventKind::WindowMoved, label});
}

Engine::WindowRecord* Engine::find(const std::string& label) {
  const auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowRecord& w) { return w.label == label; });
  return it == windows_.end() ? nullptr : &*it;
}

const Engine::WindowRecord* Engine::find(const std::string& label) const {
  // The const overload reuses the mutable search and changes nothing through it.
  return const_cast<Engine*>(this)->find(label);
}

}  // namespace runtime

/*
 * GTK implementation of App and AppBuilder. build sets WebKit defaults, opens GTK on X11 and
 * creates the Impl. It then wires the batched posted tasks, the Engine with its facilities and
 * command handler, the window host and the web context, and initialises the facilities. run
 * installs the run-event handler and the SIGTERM and SIGINT handlers, then runs the engine. The
 * process ends through end_process, which removes tray files, flushes output and calls _Exit, so
 * no destructors run.
 */
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>

#include "app_impl.hpp"
#include "runtime/webkit_defaults.hpp"
#include "runtime/paths.hpp"

namespace runtime {

namespace {

// Heap holder so a std::function can travel through GLib as a gpointer.
struct MainTask {
  std::function<void()> task;
};

gboolean run_main_task(gpointer data) {
  static_cast<MainTask*>(data)->task();
  // Runs once; GLib then calls destroy_main_task on the same pointer.
  return G_SOURCE_REMOVE;
}

// Takes ownership and deletes the holder when the scope ends.
void destroy_main_task(gpointer data) { std::unique_ptr<MainTask> owned(static_cast<MainTask*>(data)); }

// One turn's posted tasks; the channel messages they deliver reach their
// pages together when all have run.
void run_posted_tasks(App::Impl& impl, std::vector<PostedTasks::Task>& tasks) {
  // The flag is true only while the batch runs, and the channel batches are handed over once,
  // after every task has run.
  impl.running_posted_tasks = true;
  for (auto& task : tasks) task();
  impl.running_posted_tasks = false;
  hand_over_channel_batches(impl);
}

gboolean on_quit_signal(gpointer data) {
  static_cast<App*>(data)->request_exit(0);
  // Keeps the handler installed, so each later signal requests exit again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

// ---------------------------------------------------------------------------
WebViewWindow* App::Impl::find(const std::string& label) {
  // A linear scan over the windows; the first match is returned, or null if none matches.
  for (auto& w : windows) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}
WebViewWindow* App::Impl::find(WebKitWebView* view) {
  for (auto& w : windows) {
    if (w->webview == view) return w.get();
  }
  return nullptr;
}
WebViewWindow* App::Impl::find(WebKitUserContentManager* manager) {
  for (auto& w : windows) {
    if (w->content_manager == manager) return w.get();
  }
  return nullptr;
}

void App::Impl::end_process(int code) {
  // Tray files go first, and every C stream is flushed, because _Exit runs no destructors or
  // atexit handlers.
  for (auto& tray : trays) remove_tray_files(*tray);
  std::fflush(nullptr);
  std::_Exit(code);
}

void App::Impl::post(std::function<void()> task) { posted_tasks->post(std::move(task)); }

void App::Impl::run_loop(std::function<void()> first_turn) {
  // Ahead of whatever else waits for the loop's first turn.
  auto owned = std::make_unique<MainTask>(MainTask{std::move(first_turn)});
  // Ownership passes to GLib through release; destroy_main_task frees the holder after the single
  // run.
  g_idle_add_full(G_PRIORITY_HIGH, run_main_task, owned.release(), destroy_main_task);
  gtk_main();
}

// ---------------------------------------------------------------------------
AppBuilder::AppBuilder() = default;
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::add_facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

// Order matters: WebKit defaults and GTK come first, then the Impl and App, the posted tasks, the
// Engine and the window host. The web context is created before the facilities initialise.
Result<std::unique_ptr<App>> AppBuilder::build(Context context, AppOptions options) {
  // Before any thread or web view exists: it sets an environment variable.
  choose_webkit_defaults();
  // Windows are placed by the shell, which Wayland does not allow: use X11
  // (XWayland on Wayland desktops).
  gdk_set_allowed_backends("x11");
  // Fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error("failed to initialise the window toolkit: cannot open a display");
  }

  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(context);
  impl->options = options;
  impl->info = {impl->context.product_name, impl->context.version, impl->context.identifier, impl->context.branding};

  // A reference is kept because the Impl moves into the App; the lambdas below stay valid as long
  // as the App owns it.
  App::Impl& ref = *impl;
  auto app = std::make_unique<App>(App::BuilderKey{}, std::move(impl));
  ref.app = app.get();
  // One turn of the main loop runs every task posted until then: a flood of
  // channel messages posts thousands a second, which as a turn each kept
  // WebKit's own work on this thread waiting.
  auto posted_tasks =
      PostedTasks::create(nullptr, [&ref](std::vector<PostedTasks::Task>& tasks) { run_posted_tasks(ref, tasks); });
  // An early error return destroys the App and, with it, the Impl.
  if (!posted_tasks) return posted_tasks.error();
  ref.posted_tasks = std::move(*posted_tasks);
  App* self = app.get();
  ref.engine = std::make_unique<Engine>(ref.context, *app, ref, std::move(facilities_),
                                        [self, handler = std::move(command_handler_)](Invocation& invocation) {
                                          // Without a handler every invocation reports false.
                                          return handler && handler(*self, invocation);
                                        },
                                        std::move(state_));
  if (setup_hook_) ref.engine->set_setup([self, hook = std::move(setup_hook_)] { return hook(*self); });
  ref.window_host = make_window_host(ref);

  if (auto made = create_web_context(ref); !made) return made.error();
  if (auto initialised = ref.router().init_facilities(); !initialised) return initialised.error();
  return app;
}

// ---------------------------------------------------------------------------
App::App(BuilderKey, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() = default;

void App::run(RunCallback on_run_event) {
  if (on_run_event) {
    impl_->router().set_run_event_handler(
        [this, callback = std::move(on_run_event)](const RunEvent& event) { callback(*this, event); });
  }
  // g_unix_signal_add delivers the signals through the main loop, so request_exit runs on the main
  // thread.
  g_unix_signal_add(SIGTERM, on_quit_signal, this);
  g_unix_signal_add(SIGINT, on_quit_signal, this);

  impl_->engine->run();
  // The loop only ends through request_exit, which ends the process itself.
  impl_->end_process(0);
}

const Context& App::context() const { return impl_->context; }
StateRegistry& App::state() { return impl_->engine->state(); }

void App::exit_now(int code) { impl_->end_process(code); }

const AppInfo& App::app_info() const { return impl_->info; }

Result<std::filesystem::path> App::app_config_dir() const { return application_config_dir(impl_->info.identifier); }
Result<std::filesystem::path> App::app_local_data_dir() const {
  return application_local_data_dir(impl_->info.identifier);
}
Result<std::filesystem::path> App::app_log_dir() const {
  // The log folder is "logs" inside the local data folder; its errors pass through unchanged.
  auto local = app_local_data_dir();
  if (!local) return local.error();
  return *local / "logs";
}

boost::asio::io_context& App::io() { return impl_->engine->io(); }
boost::asio::io_context& App::socket_io() { return impl_->engine->socket_io(); }

void App::run_on_main(std::function<void()> task) { impl_->engine->run_on_main(std::move(task)); }

WindowHost& App::windows() { return as_window_host(*impl_->window_host); }

void App::emit(const std::string& event, const Json& payload, const std::string& target) {
  run_on_main([this, event, payload, target] {
    // The arguments are copied into the task because it runs later on the main thread; an empty
    // target becomes nullopt.
    impl_->router().emit(event, payload, target.empty() ? std::nullopt : std::optional<std::string>(target));
  });
}

void App::exit_at_once(int code) { impl_->engine->exit_at_once(code); }

void App::request_exit(int code) { impl_->engine->request_exit(code); }

}  // namespace runtime

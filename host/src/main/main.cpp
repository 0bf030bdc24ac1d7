// Quillvane's entry point: assembles the application, has the built-in
// context created on its own thread, builds the application and hands the
// process to the window event loop.
#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/pin.hpp"
#include "config/context.hpp"
#include "main/facilities.hpp"
#include "main/logging.hpp"
#include "main/run_event.hpp"
#include "main/setup.hpp"

namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextThread {
  std::optional<runtime::Context> context;
  std::string failure;
};

void* create_context(void* data) {
  auto* out = static_cast<ContextThread*>(data);
  try {
    out->context = quillvane::generated_context();
  } catch (const std::exception& error) {
    out->failure = error.what();
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

bool automation_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for the whole shell, set before any thread starts.
  // glibc gives every thread that allocates an arena of its own (the worker
  // pool's, the transfer threads', GTK's and WebKit's); the shell's threads
  // allocate little and seldom at the same moment, and their arenas held some
  // 1.6 MiB, mostly free, with no measurable gain in speed. Should glibc
  // refuse, the shell runs with its default arenas.
  if (mallopt(M_ARENA_MAX, 1) == 0) std::fprintf(stderr, "could not limit the shell to one malloc arena\n");
  runtime::install_toolkit_log_routing();
  const std::string level_text = quillvane::read_log_level_text();

  runtime::AppBuilder builder;
  quillvane::add_facilities(builder, quillvane::make_log_settings(level_text));
  quillvane::manage_pinned(builder, false);
  builder.set_setup_hook(quillvane::make_setup_hook(level_text));
  builder.set_command_handler(quillvane::invoke_handler);

  // The context is assembled on a thread of its own with a large stack.
  ContextThread result;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread{};
  const int rc = pthread_create(&thread, &attributes, create_context, &result);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "app-context-new");
  pthread_join(thread, nullptr);
  if (!result.context) {
    std::fprintf(stderr, "failed to create the application context: %s\n", result.failure.c_str());
    fail("the generated application context failed during its creation");
  }

  runtime::AppOptions options;
#ifdef QUILLVANE_WEBDRIVER
  options.automation = automation_requested(argc, argv);
#else
  (void)automation_requested;
  (void)argc;
  (void)argv;
#endif
  auto app = builder.build(std::move(*result.context), options);
  if (!app) fail("An error occured while running the app!: " + app.error().message);
  (*app)->run(quillvane::on_run_event);
}

// GLib, GTK and WebKit messages routed into the log under the toolkit target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "runtime/glib_log.hpp"

namespace {

namespace fs = std::filesystem;

// With the toolkit target Off, a message is still reported as handled, yet nothing is written;
// with Trace, a message with a GLIB_DOMAIN field is written as "domain: message", and one without
// a domain as the message alone.
TEST(GlibLogRouting, MessagesReachTheToolkitTargetOnlyWhenItIsSwitchedOn) {
  const fs::path path = fs::temp_directory_path() / ("log-glib-" + std::to_string(::getpid()));
  fs::remove(path);
  auto make_logger = [&](runtime::LevelFilter toolkit) {
    runtime::LogSettings settings = runtime::new_log_settings();
    runtime::set_log_targets(settings, {runtime::LogTarget{}});
    // The target name is composed from "quillvane" and the toolkit suffix; the expected lines show
    // it as quillvane_toolkit.
    runtime::set_target_level(settings, runtime::component_target_name("quillvane", runtime::kToolkitLogTarget), toolkit);
    auto file = runtime::LogFile::open(path);
    EXPECT_TRUE(file.ok());
    return std::make_shared<const runtime::Logger>(settings, std::move(*file), false, "quillvane");
  };
  // A length of -1 marks each value as a NUL-terminated string.
  const GLogField fields[] = {{"GLIB_DOMAIN", "Gtk", -1}, {"MESSAGE", "widget trouble", -1}};

  auto off = make_logger(runtime::LevelFilter::Off);
  runtime::install_logger(off);
  EXPECT_EQ(runtime::route_glib_log(G_LOG_LEVEL_WARNING, fields, 2, nullptr), G_LOG_WRITER_HANDLED);
  runtime::uninstall_logger(off.get());

  auto on = make_logger(runtime::LevelFilter::Trace);
  runtime::install_logger(on);
  runtime::route_glib_log(G_LOG_LEVEL_WARNING, fields, 2, nullptr);
  runtime::route_glib_log(G_LOG_LEVEL_DEBUG, &fields[1], 1, nullptr);
  runtime::uninstall_logger(on.get());

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(path);
  const std::string written = text.str();
  EXPECT_NE(written.find("][quillvane_toolkit][WARN] Gtk: widget trouble\n"), std::string::npos) << written;
  EXPECT_NE(written.find("][quillvane_toolkit][DEBUG] widget trouble\n"), std::string::npos) << written;
  // Both loggers write to the same file, so exactly two lines show the logger that was Off wrote
  // nothing.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
}

}  // namespace

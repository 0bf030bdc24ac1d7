// Routes GLib, GTK and WebKit messages of this process into the log under
// the window toolkit's target, which the shell switches off. Internal to the
// GTK backend (and its tests); the shell calls install_toolkit_log_routing.
#pragma once

#include <glib.h>

#include <string>

#include "runtime/log.hpp"

namespace runtime {

inline LogLevel glib_log_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LogLevel::Error;
  if (flags & G_LOG_LEVEL_WARNING) return LogLevel::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LogLevel::Info;
  return LogLevel::Debug;
}

// A GLib log writer: one record "<domain>: <message>" (or the message alone).
// A fatal message also goes to GLib's default writer, so the reason for the
// abort that follows it is not lost with the record.
inline GLogWriterOutput route_glib_log(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if ((key != "GLIB_DOMAIN" && key != "MESSAGE") || fields[i].value == nullptr) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    // A length of -1 marks text ended by NUL.
    std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, static_cast<size_t>(fields[i].length));
    (key == "MESSAGE" ? message : domain) = std::move(text);
  }
  write_log(glib_log_level(flags), kToolkitLogTarget, domain.empty() ? message : domain + ": " + message);
  if (flags & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) return g_log_writer_default(flags, fields, count, nullptr);
  return G_LOG_WRITER_HANDLED;
}

// Installs the writer for the whole process; GLib allows this once, before
// the first message. Both structured and classic g_log() messages reach it.
inline void install_glib_log_routing() { g_log_set_writer_func(route_glib_log, nullptr, nullptr); }

}  // namespace runtime

#include "runtime/facilities/shell.hpp"

#include <gio/gio.h>

#include <filesystem>

#include "context_facility.hpp"
#include "runtime/command_table.hpp"
#include "runtime/log.hpp"
#include "runtime/webkit_defaults.hpp"

namespace runtime {

namespace {

constexpr ComponentTarget kOpenerLogTarget{"runtime::opener"};

class ShellFacility final : public CommandTableFacility<ShellFacility, ContextFacility> {
 public:
  std::string_view name() const override { return "shell"; }

 private:
  void open(const Arguments& args, const Invocation& invocation) {
    const Json* given = args.find("path");
    if (given == nullptr || !given->is_string()) return invocation.responder.reject(args.missing("path").message);
    auto uri = openable_uri(given->get<std::string>());
    if (!uri) return invocation.responder.reject(uri.error().message);
    context().run_on_main([uri = *uri, responder = invocation.responder] {
      if (auto opened = open_with_default_application(uri); opened) {
        responder.resolve(nullptr);
      } else {
        // The page that asked may show nothing of it: the log keeps why the link did not open.
        write_log(LogLevel::Warn, kOpenerLogTarget, opened.error().message);
        responder.reject(opened.error().message);
      }
    });
  }

  friend class CommandTableFacility<ShellFacility, ContextFacility>;
  static constexpr Command kCommands[] = {
      {"open", &ShellFacility::open},
  };

  // The user's programs start with the environment the app was given: the
  // values it chose for its own web views are taken out. One the user had
  // set to the same value is taken out too, as it cannot be told apart.
  static GAppLaunchContext* launch_context_without_webkit_choices() {
    GAppLaunchContext* launch_context = g_app_launch_context_new();
    for (const auto& choice : kWebkitEnvironmentChoices) {
      if (holds_webkit_choice(choice)) g_app_launch_context_unsetenv(launch_context, choice.name);
    }
    return launch_context;
  }

  static Result<void> open_with_default_application(const std::string& uri) {
    GError* error = nullptr;
    GAppLaunchContext* launch_context = launch_context_without_webkit_choices();
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), launch_context, &error);
    g_object_unref(launch_context);
    if (launched) return success();
    std::string reason = error != nullptr ? error->message : "unknown error";
    // Without an application set for the address's scheme GIO only says
    // "Operation not supported": say what is missing.
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
      char* scheme = g_uri_parse_scheme(uri.c_str());
      GAppInfo* handler = scheme != nullptr ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
      if (handler == nullptr && scheme != nullptr) {
        reason = std::string("no default application is set for ") + scheme + " addresses (" + reason + ")";
      }
      if (handler != nullptr) g_object_unref(handler);
      g_free(scheme);
    }
    g_clear_error(&error);
    return make_error("failed to open " + uri + ": " + reason);
  }

  // Only web and mail/phone addresses, and the application's own
  // configuration folder, may be handed to the desktop: anything else could
  // start programs or open arbitrary files.
  Result<std::string> openable_uri(const std::string& path) const {
    for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
      if (path.rfind(scheme, 0) == 0) {
        for (unsigned char c : path) {
          if (c < 0x20 || c == 0x7F) return make_error("refusing to open an address with control characters");
        }
        return path;
      }
    }
    auto config = context().app_config_dir();
    if (config && std::filesystem::path(path).lexically_normal() == config->lexically_normal()) {
      std::error_code ignored;
      std::filesystem::create_directories(*config, ignored);
      GFile* file = g_file_new_for_path(config->c_str());
      char* uri = g_file_get_uri(file);
      std::string out = uri;
      g_free(uri);
      g_object_unref(file);
      return out;
    }
    return make_error("refusing to open " + path + ": only web addresses and the configuration folder may be opened");
  }
};

}  // namespace

std::unique_ptr<Facility> make_shell_facility() { return std::make_unique<ShellFacility>(); }

}  // namespace runtime

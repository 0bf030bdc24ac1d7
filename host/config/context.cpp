/*
 * Assembles the application's built-in runtime context entirely from constants: two window
 * configurations, build paths, bundle icons, updater settings, embedded assets, package metadata,
 * the access list and a default icon. generated_context fills every field in one pass. The helpers
 * in the anonymous namespace supply the two window configurations and turn a failed Result into a
 * std::runtime_error, so a constant that does not parse stops context creation.
 */
#include "config/context.hpp"

#include <stdexcept>

#include "build_settings.hpp"
#include "config/capability.hpp"
#include "config/default_icon.hpp"

namespace quillvane {

namespace {

// The overlay window: undecorated, transparent, shadowless and not minimizable. It is visible from
// the start and can shrink to 64 x 106.
runtime::WindowConfig main_window() {
  runtime::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Quillvane - Main";
  w.width = 420;
  w.height = 600;
  w.min_width = 64;
  w.min_height = 106;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = false;
  w.closable = true;
  w.focus = true;
  w.transparent = true;
  w.visible = true;
  w.decorations = false;
  w.shadow = false;
  return w;
}

// Starts hidden and fixed in size. Its label "settings" is the one that open_settings,
// close_settings and the close-request handler address, so all of them must change together.
runtime::WindowConfig settings_window() {
  runtime::WindowConfig w;
  w.label = "settings";
  w.url = "#settings";
  w.title = "Quillvane - Settings";
  w.width = 600;
  w.height = 400;
  w.resizable = false;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.focus = true;
  w.transparent = true;
  w.visible = false;
  w.decorations = true;
  w.shadow = true;
  return w;
}

template <class T>
T unwrap(runtime::Result<T> result, const char* what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().message);
  return std::move(result).value();
}

}  // namespace

// An empty endpoint gives an empty array rather than [""]. For example, ("", "k") yields
// {"endpoints": [], "pubkey": "k"}.
runtime::Json updater_settings(const std::string& endpoint, const std::string& pubkey) {
  runtime::Json endpoints = runtime::Json::array();
  if (!endpoint.empty()) endpoints.push_back(endpoint);
  return runtime::Json{{"endpoints", std::move(endpoints)}, {"pubkey", pubkey}};
}

runtime::Context generated_context() {
  runtime::Context context;
  context.product_name = "Quillvane";
  context.version = "0.6.2";
  context.identifier = kIdentifier;
  context.branding = runtime::Branding{kBrandName};
  context.scheme = "quillvane";
  context.runtime_version = "1.0.0";

  context.app.windows = {main_window(), settings_window()};
  context.app.with_global_page_interface = true;
  context.app.macos_private_api = true;
  context.app.enable_gtk_app_id = false;
  context.security = runtime::SecuritySettings{};

  context.build.dev_url = "http://localhost:1420/";
  context.build.frontend_dist = "../dist";

  context.bundle_icons = {"icons/stable/32x32.png", "icons/stable/128x128.png", "icons/stable/128x128@2x.png",
                          "icons/stable/icon.icns", "icons/stable/icon.ico"};

  context.facility_settings["updater"] = updater_settings(build::kUpdateEndpoint, build::kUpdatePubkey);

  context.assets = embedded_assets();
  context.script_hashes = embedded_script_hashes();

  context.package.name = "Quillvane";
  // The version is parsed from context.version rather than from a second literal, so the package
  // version and the context version cannot differ. A malformed literal throws here.
  context.package.version = unwrap(runtime::SemVer::parse(context.version), "the built-in version");
  context.package.authors = "Team Quillvane";
  context.package.description = "Voice chat overlay for Discord";
  context.package.internal_name = "quillvane";

  // Built once and shared as const. A build failure throws through unwrap.
  context.access_list =
      std::make_shared<const runtime::AccessList>(unwrap(config::built_in_access_list(), "the built-in access list"));

  // The span covers all 32 * 32 * 4 = 4096 bytes of the table, which matches the 32 x 32 size
  // passed alongside it.
  context.default_icon = runtime::Icon{32, 32, std::span<const unsigned char>(kDefaultIconRgba, sizeof kDefaultIconRgba)};
  return context;
}

}  // namespace quillvane

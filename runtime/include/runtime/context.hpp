// The application context: built-in, read-only data from which the runtime
// starts (configuration, windows, package information, assets, access list).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/assets.hpp"
#include "runtime/branding.hpp"
#include "runtime/json.hpp"
#include "runtime/semver.hpp"

namespace runtime {

class AccessList;

enum class TitleBarStyle { Visible, Transparent, Overlay };

// One window of the window table. Sizes and positions are logical pixels.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::string> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
};

struct BuildSettings {
  std::string dev_url;       // only the UI's development server uses it
  std::string frontend_dist; // only the UI build uses it
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none: no policy header is sent
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false; // the protocol serving arbitrary local files
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  bool with_global_page_interface = true;
  bool macos_private_api = true;
  bool enable_gtk_app_id = false;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string internal_name;
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const unsigned char> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  Branding branding;            // what the runtime names on the application's behalf
  std::string scheme;           // the pages are served on "<scheme>://localhost"
  std::string runtime_version;  // what pages learn as the runtime's version
  AppSettings app;
  BuildSettings build;
  SecuritySettings security;
  std::vector<std::string> bundle_icons;
  Json facility_settings = Json::object();  // {"updater": {...}}
  PackageInfo package;
  Icon default_icon;
  AssetTable assets;
  std::vector<std::string> script_hashes;
  std::shared_ptr<const AccessList> access_list;
};

}  // namespace runtime

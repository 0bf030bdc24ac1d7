// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
};

struct TrayDescription {
  std::string id;
  std::vector<TrayMenuItem> menu;
  // Called on the UI thread with the identifier of each clicked item.
  std::function<void(const std::string& item_id)> on_menu_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual bool has_menu_item(const std::string& item_id) const = 0;
  virtual Result<void> set_menu_item_text(const std::string& item_id, const std::string& text) = 0;
  // Shows this PNG image as the icon, at once in every kind of tray; the
  // image already shown is left as it is.
  virtual Result<void> set_image(std::span<const unsigned char> png) = 0;
};

}  // namespace runtime

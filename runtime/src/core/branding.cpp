/*
 * Derives each name the runtime exposes to pages from the one branding name: message handlers, the
 * page global, the drag-region attribute, script worlds and user agents.
 */
#include "runtime/branding.hpp"

namespace runtime {

std::string Branding::message_handler() const { return name; }

std::string Branding::delivery_handler() const { return name + "-deliveries"; }

std::string Branding::page_global() const {
  std::string global = "__";
  // Hyphens become underscores and ASCII lowercase letters become uppercase, so "my-app" gives
  // "__MY_APP__".
  for (char c : name) global += c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return global + "__";
}

std::string Branding::drag_region_attribute() const { return "data-" + name + "-drag-region"; }

std::string Branding::script_world(std::string_view purpose) const { return name + "-" + std::string(purpose); }

std::string Branding::user_agent(std::string_view component) const {
  return name + "-" + std::string(component) + "/1.0";
}

}  // namespace runtime

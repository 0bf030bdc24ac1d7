// The one short name the application lends the runtime for everything the
// runtime names on its behalf, so that the runtime itself names no product.
// From a name such as "demo" come the script message handler pages post to
// ("demo") and the one they ask for deliveries ("demo-deliveries"), the page
// global ("__DEMO__"), the attribute that marks drag regions
// ("data-demo-drag-region"), script worlds ("demo-first-paint"), the
// prefix of the runtime's log targets ("demo_http") and its user agents
// ("demo-http/1.0").
#pragma once

#include <string>
#include <string_view>

namespace runtime {

struct Branding {
  std::string name;  // lower-case letters, digits, "-" and "_"

  std::string message_handler() const;
  std::string delivery_handler() const;
  std::string page_global() const;
  std::string drag_region_attribute() const;
  std::string script_world(std::string_view purpose) const;
  std::string user_agent(std::string_view component) const;
};

}  // namespace runtime

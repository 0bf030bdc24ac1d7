// Which page listens for which event: the shell's side of listen, unlisten,
// emit and emit_to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

struct EventDelivery {
  std::string webview_label;
  std::uint32_t handler_id;  // the page's callback id
  std::uint32_t event_id;    // the listener's id, handed to the page with the event
};

class EventRegistry {
 public:
  // `target_label` empty: the listener takes the event whatever its target.
  std::uint32_t listen(const std::string& webview_label, const std::string& event, const std::string& target_label,
                       std::uint32_t handler_id);
  void unlisten(const std::string& webview_label, const std::string& event, std::uint32_t event_id);
  // A page that loads anew drops every listener of its previous document.
  void forget_webview(const std::string& webview_label);

  // Who receives an event emitted to everyone (`target` empty) or to one
  // window label: listeners for any target, and listeners for that label.
  std::vector<EventDelivery> deliveries(const std::string& event, const std::optional<std::string>& target) const;

 private:
  struct Listener {
    std::string webview_label;
    std::string event;
    std::string target_label;
    std::uint32_t handler_id;
    std::uint32_t event_id;
  };
  std::vector<Listener> listeners_;
  std::uint32_t next_event_id_ = 1;
};

}  // namespace runtime

/*
 * Keeps every listener in one list in registration order; deliveries filters it by event name and
 * target, and listener ids come from one counter shared by all pages and events.
 */
#include "runtime/event_registry.hpp"

#include <algorithm>

namespace runtime {

std::uint32_t EventRegistry::listen(const std::string& webview_label, const std::string& event,
                                    const std::string& target_label, std::uint32_t handler_id) {
  // Ids grow by one per listen and are not handed out again after unlisten.
  const std::uint32_t id = next_event_id_++;
  listeners_.push_back({webview_label, event, target_label, handler_id, id});
  return id;
}

void EventRegistry::unlisten(const std::string& webview_label, const std::string& event, std::uint32_t event_id) {
  // The page, the name and the id must all match, so a page cannot remove another page's listener.
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.webview_label == webview_label && l.event == event && l.event_id == event_id;
  });
}

void EventRegistry::forget_webview(const std::string& webview_label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::vector<EventDelivery> EventRegistry::deliveries(const std::string& event,
                                                     const std::optional<std::string>& target) const {
  std::vector<EventDelivery> out;
  for (const Listener& l : listeners_) {
    if (l.event != event) continue;
    // No target reaches every listener of the name; a target reaches listeners with no label and
    // those with exactly that label.
    const bool reaches = !target || l.target_label.empty() || l.target_label == *target;
    if (reaches) out.push_back({l.webview_label, l.handler_id, l.event_id});
  }
  return out;
}

}  // namespace runtime

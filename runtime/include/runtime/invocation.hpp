// One command call from a page, as the bridge hands it to a command handler
// or a facility.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/json.hpp"
#include "runtime/responder.hpp"
#include "runtime/result.hpp"

namespace runtime {

using Bytes = std::vector<std::uint8_t>;

// Who called: the window and web view whose page sent the message, and the
// page's URL at that moment.
struct Caller {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
};

// The allow and deny entries of the scopes that apply to a facility command
// (file paths as {"path": …}, URLs as {"url": …}).
struct ScopeEntries {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct Invocation {
  std::string command;  // the key exactly as the page sent it
  Caller caller;
  std::variant<Json, Bytes> payload;  // JSON arguments, or raw bytes
  Responder responder;
  ScopeEntries scope;  // filled by the bridge for facility commands
  // Turns a channel argument that the page passed into a live channel to that
  // page; fails for anything that is not a channel of the calling page.
  std::function<Result<Channel>(const Json& argument)> resolve_channel;

  bool has_bytes() const { return std::holds_alternative<Bytes>(payload); }
  // The JSON arguments, or null when the page sent bytes.
  const Json& args() const {
    static const Json kNull;
    return has_bytes() ? kNull : std::get<Json>(payload);
  }
};

}  // namespace runtime

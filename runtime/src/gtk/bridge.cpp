// The command bridge's GTK half: each web view's script messages go to the
// router as text with the calling window; replies go back to the page as
// JSON, and so do events and channel messages, as the answers to the page's
// standing request for them.
#include "app_impl.hpp"
#include "runtime/bridge_codec.hpp"
#include "runtime/router.hpp"

#include <algorithm>
#include <iterator>

namespace runtime {

namespace {

// A page message's reply state is released on the main thread, whichever
// thread lets go of it last (often the worker that answered).
std::shared_ptr<PendingReply> make_pending_reply(App* app, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto owned = std::make_unique<PendingReply>(reply, context);
  return std::shared_ptr<PendingReply>(owned.release(), [app](PendingReply* pending) {
    app->run_on_main([pending] { std::unique_ptr<PendingReply> released(pending); });
  });
}

// The most channel messages one answer hands to the page. The page runs an
// answer in one piece, during which nothing else of either page (nor any
// request to it) runs: a flood handed over whole held the web process for
// most of a second.
constexpr std::size_t kMaxChannelBatchMessages = 512;

// Answers the page's standing request with the events and the oldest channel
// messages waiting, unless it has none (it still hands on the last answer)
// or nothing waits. The page's request is answered rather than a page
// function called with each batch: every such call left some 14 KB of
// garbage in the page's JavaScript heap (1.4 MB a second at 100 messages a
// second), which grows the web process until a late collection.
void answer_delivery_request(WebViewWindow& window) {
  if (!window.delivery_request || (window.channel_batch.empty() && window.event_batch.empty())) return;
  const auto count = static_cast<std::ptrdiff_t>(std::min(window.channel_batch.size(), kMaxChannelBatchMessages));
  std::vector<ChannelMessage> messages(std::make_move_iterator(window.channel_batch.begin()),
                                       std::make_move_iterator(window.channel_batch.begin() + count));
  window.channel_batch.erase(window.channel_batch.begin(), window.channel_batch.begin() + count);
  window.channel_deliveries_handed_over.assign(std::make_move_iterator(window.channel_deliveries.begin()),
                                               std::make_move_iterator(window.channel_deliveries.begin() + count));
  window.channel_deliveries.erase(window.channel_deliveries.begin(), window.channel_deliveries.begin() + count);
  std::vector<EventDeliveryMessage> events = std::move(window.event_batch);
  window.event_batch.clear();
  const std::unique_ptr<PendingReply> request = std::move(window.delivery_request);
  request->send(delivery_batch_text(events, messages));
}

// The page asks for what waits for it, having run the last answer: the
// channel messages of that answer are no longer on their way, and their
// producers may go on. A page outside the private origin is refused, as its
// commands are: what waits is the application's own pages'. So is a second
// request while one stands: only the bootstrap asks, and a script of the
// page asking as well would take answers meant for it (and, each request
// ending the other, the two would ask in a loop).
gboolean on_delivery_request(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  WebViewWindow* window = impl.find(manager);
  const char* uri = window != nullptr ? webkit_web_view_get_uri(window->webview) : nullptr;
  if (uri == nullptr || !impl.engine->router().accepts_page(uri)) {
    webkit_script_message_reply_return_error_message(reply, std::string(kForeignPageRefusal).c_str());
    return TRUE;
  }
  if (window->delivery_request) {
    webkit_script_message_reply_return_error_message(reply, "the page already has a request for deliveries");
    return TRUE;
  }
  window->channel_deliveries_handed_over.clear();
  window->delivery_request = std::make_unique<PendingReply>(reply, jsc_value_get_context(value));
  answer_delivery_request(*window);
  return TRUE;
}

gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  App* app = impl.app;
  auto pending = make_pending_reply(app, reply, jsc_value_get_context(value));
  Responder responder([app, pending](Reply outcome) {
    app->run_on_main([pending, outcome = std::move(outcome)] { pending->send(encode_reply(outcome)); });
  });
  WebViewWindow* window = impl.find(manager);
  if (window == nullptr) {
    // No page of ours sent it: refused as a caller without a page.
    impl.engine->receive_from_elsewhere(std::move(responder));
    return TRUE;
  }
  const char* uri = webkit_web_view_get_uri(window->webview);
  char* text = jsc_value_to_string(value);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  impl.engine->receive(window->label, uri != nullptr ? uri : "", message, std::move(responder));
  return TRUE;
}

}  // namespace

void hand_over_channel_batches(App::Impl& impl) {
  for (auto& window : impl.windows) {
    if (!window->channel_flush_scheduled) continue;
    window->channel_flush_scheduled = false;
    answer_delivery_request(*window);
  }
}

void App::Impl::deliver_channel_message(const std::string& label, ChannelMessage message, Channel::Delivery delivery) {
  WebViewWindow* window = find(label);
  if (window == nullptr) return;
  window->channel_batch.push_back(std::move(message));
  window->channel_deliveries.push_back(std::move(delivery));
  if (window->channel_flush_scheduled) return;
  // Messages that arrive during this turn of the main loop join the batch
  // and are handed over together: at the end of the turn when the workers
  // posted them (how a channel's messages come), otherwise in the next turn.
  // Not a turn of its own for the posted ones: at a busy channel's rates
  // that was one more wake-up of this thread, with its polls, per message.
  window->channel_flush_scheduled = true;
  if (running_posted_tasks) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        hand_over_channel_batches(*static_cast<App::Impl*>(data));
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void App::Impl::forget_page(const std::string& label) {
  WebViewWindow* window = find(label);
  if (window == nullptr) return;
  // The replaced document's request and everything meant for it go; the new
  // document's bootstrap asks afresh.
  window->delivery_request.reset();
  window->channel_batch.clear();
  window->channel_deliveries.clear();
  window->channel_deliveries_handed_over.clear();
  window->event_batch.clear();
}

void deliver_event(WebViewWindow& window, std::uint32_t handler_id, const Json& event) {
  window.event_batch.push_back(EventDeliveryMessage{handler_id, event});
  // An event goes at once; while the page still runs an answer, events
  // gather for the next one, so a page that falls behind takes them in few.
  answer_delivery_request(window);
}

void attach_bridge(App::Impl& impl, WebViewWindow& window) {
  const auto handle = [&](const std::string& name, GCallback on_message) {
    WebKitUserContentManager* manager = window.content_manager;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect(manager, signal.c_str(), on_message, &impl);
  };
  handle(impl.context.branding.message_handler(), G_CALLBACK(on_script_message));
  handle(impl.context.branding.delivery_handler(), G_CALLBACK(on_delivery_request));
}

}  // namespace runtime

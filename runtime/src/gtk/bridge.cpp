// The command bridge's GTK half: each web view's script messages go to the
// router as text with the calling window; replies and channel messages go
// back to the page as JSON.
#include "app_impl.hpp"
#include "runtime/bridge_codec.hpp"

#include <algorithm>
#include <iterator>

namespace runtime {

namespace {

// Holds what answering a page's message needs until the answer is given.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js_context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), js_context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js_context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) const {
    JSCValue* value = jsc_value_new_string(js_context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// A page message's reply state is released on the main thread, whichever
// thread lets go of it last (often the worker that answered): WebKit's reply
// and JavaScriptCore's context must not be released anywhere else.
std::shared_ptr<PendingReply> make_pending_reply(App* app, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto owned = std::make_unique<PendingReply>(reply, context);
  return std::shared_ptr<PendingReply>(owned.release(), [app](PendingReply* pending) {
    app->run_on_main([pending] { std::unique_ptr<PendingReply> released(pending); });
  });
}

using Deliveries = std::vector<Channel::Delivery>;

// Calls a page function whose body never changes (the page compiles it once)
// with `text` as its one argument, `batch`; `done` runs once the page has run
// it or the call failed.
void call_with_batch(WebKitWebView* view, std::string_view function_body, std::string_view argument,
                     const std::string& text, GAsyncReadyCallback done, gpointer data) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", std::string(argument).c_str(), g_variant_new_string(text.c_str()));
  const std::string body(function_body);
  // WebKit only reads the arguments and leaves the floating reference alone:
  // owned here, they are freed with the call instead of leaking every batch.
  GVariant* batch_arguments = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), batch_arguments,
                                                 nullptr, nullptr, nullptr, done, data);
  g_variant_unref(batch_arguments);
}

void finish_batch_call(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  g_clear_error(&error);
}

// The most channel messages one call hands to the page. The page runs a
// call in one piece, during which nothing else of either page (nor any
// request to it) runs: a flood handed over whole held the web process for
// most of a second.
constexpr std::size_t kMaxChannelBatchMessages = 512;

void flush_channel_batch(WebViewWindow& window);

// A channel batch on its way: its messages' deliveries, kept until the page
// has run it.
struct ChannelBatchCall {
  WebViewWindow* window;
  Deliveries deliveries;
};

// The page has run the batch (or the call failed): its messages are no
// longer on their way, their producers may go on, and the messages that
// came meanwhile go next.
void on_channel_batch_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ChannelBatchCall> call(static_cast<ChannelBatchCall*>(data));
  finish_batch_call(view, result);
  WebViewWindow& window = *call->window;
  call.reset();
  window.channel_batch_in_flight = false;
  flush_channel_batch(window);
}

// Hands the window's oldest waiting channel messages to its page in one
// call, unless the page still runs the previous one.
void flush_channel_batch(WebViewWindow& window) {
  window.channel_flush_scheduled = false;
  if (window.channel_batch_in_flight || window.channel_batch.empty()) return;
  const auto count = static_cast<std::ptrdiff_t>(std::min(window.channel_batch.size(), kMaxChannelBatchMessages));
  std::vector<ChannelMessage> batch(std::make_move_iterator(window.channel_batch.begin()),
                                    std::make_move_iterator(window.channel_batch.begin() + count));
  window.channel_batch.erase(window.channel_batch.begin(), window.channel_batch.begin() + count);
  auto call = std::make_unique<ChannelBatchCall>(ChannelBatchCall{&window, {}});
  call->deliveries.assign(std::make_move_iterator(window.channel_deliveries.begin()),
                          std::make_move_iterator(window.channel_deliveries.begin() + count));
  window.channel_deliveries.erase(window.channel_deliveries.begin(), window.channel_deliveries.begin() + count);
  window.channel_batch_in_flight = true;
  call_with_batch(window.webview, window.batch_functions->channels, kChannelBatchArgument, channel_batch_text(batch),
                  on_channel_batch_taken, call.release());
}

void flush_event_batch(WebViewWindow& window);

// The page has run the batch (or the call failed): the events gathered
// meanwhile go next, as one batch.
void on_event_batch_taken(GObject* view, GAsyncResult* result, gpointer data) {
  finish_batch_call(view, result);
  auto& window = *static_cast<WebViewWindow*>(data);
  window.event_batch_in_flight = false;
  flush_event_batch(window);
}

// Hands the window's waiting events to its page in one call. A script per
// event would be compiled and kept by the page one by one: thousands a
// second stalled the web process and grew it by hundreds of megabytes.
void flush_event_batch(WebViewWindow& window) {
  if (window.event_batch.empty()) return;
  std::vector<EventDeliveryMessage> batch = std::move(window.event_batch);
  window.event_batch.clear();
  window.event_batch_in_flight = true;
  call_with_batch(window.webview, window.batch_functions->events, kEventBatchArgument, event_batch_text(batch),
                  on_event_batch_taken, &window);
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

void App::Impl::deliver_channel_message(const std::string& label, ChannelMessage message, Channel::Delivery delivery) {
  WebViewWindow* window = find(label);
  if (window == nullptr) return;
  window->channel_batch.push_back(std::move(message));
  window->channel_deliveries.push_back(std::move(delivery));
  if (window->channel_flush_scheduled) return;
  // Messages that arrive during this turn of the main loop join the batch;
  // the next turn hands them all over at once.
  window->channel_flush_scheduled = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        flush_channel_batch(*static_cast<WebViewWindow*>(data));
        return G_SOURCE_REMOVE;
      },
      window, nullptr);
}

void App::Impl::forget_page(const std::string& label) {
  WebViewWindow* window = find(label);
  if (window == nullptr) return;
  window->channel_batch.clear();
  window->channel_deliveries.clear();
  // Meant for listeners of the document that has been replaced.
  window->event_batch.clear();
}

void deliver_event(WebViewWindow& window, std::uint32_t handler_id, const Json& event) {
  window.event_batch.push_back(EventDeliveryMessage{handler_id, event});
  // An event goes at once; while the page still runs a batch, events gather
  // for the next one, so a page that falls behind takes them in few calls.
  if (!window.event_batch_in_flight) flush_event_batch(window);
}

void attach_bridge(App::Impl& impl, WebViewWindow& window) {
  const std::string handler = impl.context.branding.message_handler();
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content_manager, handler.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(window.content_manager, signal.c_str(), G_CALLBACK(on_script_message), &impl);
}

}  // namespace runtime

// Pieces of the bridge that need no display: message codec and event routing.
#include <gtest/gtest.h>

#include "runtime/branding.hpp"
#include "runtime/bridge_codec.hpp"
#include "runtime/event_registry.hpp"

namespace {

using runtime::Json;

// A message must be a JSON object with a string "cmd". "args" becomes a Json payload, and "bytes"
// is base64 read into Bytes.
TEST(BridgeCodec, DecodesJsonAndBytesPayloads) {
  auto json = runtime::decode_command_message(R"({"cmd":"set_pin","args":{"value":true}})");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->command, "set_pin");
  EXPECT_EQ(std::get<Json>(json->payload), (Json{{"value", true}}));

  auto bytes = runtime::decode_command_message(R"({"cmd":"x","bytes":"AAEC/w=="})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::get<runtime::Bytes>(bytes->payload), (runtime::Bytes{0, 1, 2, 255}));

  // Refused in turn: empty text, a non-object, a missing cmd, a non-string cmd and text that is
  // not valid base64.
  for (const char* bad : {"", "[]", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"x","bytes":"***"})"}) {
    EXPECT_FALSE(runtime::decode_command_message(bad).ok()) << bad;
  }
  // Lengths 0 to 3 give each remainder mod 3, so every base64 padding case goes through a round
  // trip.
  for (const runtime::Bytes& sample : {runtime::Bytes{}, runtime::Bytes{1}, runtime::Bytes{1, 2}, runtime::Bytes{1, 2, 3}}) {
    EXPECT_EQ(runtime::base64_decode(runtime::base64_encode(sample)), sample);
  }
}

TEST(BridgeCodec, RepliesAndScriptsCarryJsonOnly) {
  // A reply carries "ok" and then either "value" or "error", never the field that does not apply.
  EXPECT_EQ(Json::parse(runtime::encode_reply({true, Json{{"a", 1}}, {}})), (Json{{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(Json::parse(runtime::encode_reply({false, nullptr, "nope"})), (Json{{"ok", false}, {"error", "nope"}}));
  // A page's deliveries are one JSON text: its events in delivery order, then
  // its channel messages in the order handed over, each exactly as given.
  const Json event = {{"payload", "\");alert(1);//\u2028</script>"}};
  const Json text_message = {{"type", "Text"}, {"data", "\");alert(1);//\u2028"}};
  // The batch is a two-element array: first the [number, event] pairs, then the
  // three-number-prefixed channel entries. Each keeps its order and its value, null and empty
  // arrays included.
  EXPECT_EQ(Json::parse(runtime::delivery_batch_text({{7, event}, {3, Json{{"payload", nullptr}}}},
                                                     {{3, 1, text_message}, {2, 0, nullptr}, {3, 2, Json::array()}})),
            Json::array({Json::array({Json::array({7, event}), Json::array({3, Json{{"payload", nullptr}}})}),
                         Json::parse(R"([[3,1,{"type":"Text","data":"\");alert(1);//\u2028"}],[2,0,null],[3,2,[]]])")}));
  // With nothing to deliver, both halves are still present, as empty arrays.
  EXPECT_EQ(runtime::delivery_batch_text({}, {}), "[[],[]]");
  // A marker is the "__CHANNEL__:" prefix followed by digits.
  EXPECT_EQ(runtime::decode_channel_marker(Json("__CHANNEL__:12")), 12u);
  // Refused in turn: no digits, trailing non-digits, a non-string value and a number too large to
  // be read as an id.
  for (const Json& bad : {Json("__CHANNEL__:"), Json("__CHANNEL__:1x"), Json(12), Json("__CHANNEL__:99999999999")}) {
    EXPECT_FALSE(runtime::decode_channel_marker(bad).has_value()) << bad;
  }
}

// Every name the bridge goes by in a page comes from the application's one
// brand name; the bootstrap is called with the page's config, then those names.
TEST(BridgeNames, ComeFromTheApplicationsBrand) {
  // Each name is derived from the one brand text. The handler is the brand itself; the deliveries
  // handler adds a suffix. The page global is upper-cased with hyphens turned into underscores and
  // wrapped in double underscores.
  const runtime::Branding branding{"demo-app"};
  EXPECT_EQ(branding.message_handler(), "demo-app");
  EXPECT_EQ(branding.delivery_handler(), "demo-app-deliveries");
  EXPECT_EQ(branding.page_global(), "__DEMO_APP__");
  EXPECT_EQ(branding.drag_region_attribute(), "data-demo-app-drag-region");
  EXPECT_EQ(branding.script_world("first-paint"), "demo-app-first-paint");
  EXPECT_EQ(branding.user_agent("http"), "demo-app-http/1.0");

  // The boot expression is called with the page config, then an object of the names. The keys come
  // out in alphabetical order, and the exact string comparison depends on that.
  const std::string script = runtime::page_bootstrap_script("(boot)", Json{{"label", "main"}}, branding);
  EXPECT_EQ(
      script,
      R"js((boot)({"label":"main"},{"deliveries":"demo-app-deliveries","dragRegion":"data-demo-app-drag-region","global":"__DEMO_APP__","handler":"demo-app"});)js");
}

TEST(EventRegistry, RoutesByNameAndTarget) {
  runtime::EventRegistry registry;
  // listen takes the webview label, event name, target and handler id, and returns the id unlisten
  // needs. An empty target means the listener hears an event whatever it is addressed to.
  const auto main_any = registry.listen("main", "toggle_pin", "", 1);
  registry.listen("settings", "toggle_pin", "", 2);
  registry.listen("settings", "show_update_modal", "", 3);
  // This listener lives in "main" but hears only events addressed to "settings".
  registry.listen("main", "only_settings", "settings", 4);

  EXPECT_EQ(registry.deliveries("toggle_pin", std::nullopt).size(), 2u);
  // An event addressed to one label reaches listeners for any target too.
  const auto to_settings = registry.deliveries("show_update_modal", std::string("settings"));
  ASSERT_EQ(to_settings.size(), 1u);
  EXPECT_EQ(to_settings[0].handler_id, 3u);
  // Both toggle_pin listeners have an empty target, so addressing the event to "settings" still
  // reaches the one in "main" as well.
  EXPECT_EQ(registry.deliveries("toggle_pin", std::string("settings")).size(), 2u);
  // Addressed to "main", the event misses the only listener, whose target is "settings".
  EXPECT_TRUE(registry.deliveries("only_settings", std::string("main")).empty());
  EXPECT_EQ(registry.deliveries("only_settings", std::string("settings")).size(), 1u);

  registry.unlisten("main", "toggle_pin", main_any);
  EXPECT_EQ(registry.deliveries("toggle_pin", std::nullopt).size(), 1u);
  // Forgetting a webview drops every listener it registered, here the last toggle_pin one.
  registry.forget_webview("settings");
  EXPECT_TRUE(registry.deliveries("toggle_pin", std::nullopt).empty());
}

}  // namespace

// The application commands through the real bridge codec: rejection texts,
// effects and replies.
#include <gtest/gtest.h>

#include "commands/command_host.hpp"
#include "commands/dispatcher.hpp"
#include "runtime/bridge_codec.hpp"
#include "support/fake_window_host.hpp"
#include "tray/pin_look.hpp"

namespace {

using runtime::Json;

// One recorded call to emit. The tests compare target with "" for the pin event and with a window
// label for the update event.
struct Emitted {
  std::string event;
  Json payload;
  std::string target;
};

// A tray that records only the last pin menu text and how many times its image was set, so tray
// effects can be asserted without a real tray.
class FakeTray : public runtime::Tray {
 public:
  std::string id_ = "quillvane";
  std::string pin_text = "Pin";
  int images = 0;
  const std::string& id() const override { return id_; }
  // Only "toggle_pin" reports as present, so the pin look finds its menu item and no other.
  bool has_menu_item(const std::string& item) const override { return item == "toggle_pin"; }
  runtime::Result<void> set_menu_item_text(const std::string&, const std::string& text) override {
    pin_text = text;
    return runtime::success();
  }
  runtime::Result<void> set_image(std::span<const unsigned char>) override {
    ++images;
    return runtime::success();
  }
};

// A host that collects every effect a command can have: window requests in windows_, events in
// emitted, and the flag in pinned_. With with_tray false, report_pin does nothing, which models a
// run where no tray was made.
class FakeCommandHost : public quillvane::CommandHost {
 public:
  explicit FakeCommandHost(bool with_tray) : has_tray_(with_tray) {}
  runtime::WindowHost& windows() override { return windows_; }
  void emit(const std::string& e, const Json& p, const std::string& t) override { emitted.push_back({e, p, t}); }
  quillvane::Pinned& pinned() override { return pinned_; }
  // The tray's own pin look stands in as the observer the tray registers.
  void report_pin(bool pinned) override {
    // The tests see this through tray.pin_text ("Pin" or "Unpin") and tray.images (one more per
    // report).
    if (has_tray_) quillvane::show_pin_state(tray, images_, pinned);
  }

  test_support::FakeWindowHost windows_;
  FakeTray tray;
  std::vector<Emitted> emitted;
  quillvane::Pinned pinned_;

 private:
  quillvane::PinImages images_ = quillvane::pick_pin_images();
  bool has_tray_;
};

// What one call produced. handled is the dispatcher's return value. reply is meaningful only when
// answered is true.
struct Outcome {
  bool handled = false;
  runtime::Reply reply;
  bool answered = false;  // by the dispatcher, before it returned
};

// Sends one page message, exactly as a page posts it, to the dispatcher.
Outcome call(FakeCommandHost& host, const std::string& message, const std::string& window = "main") {
  auto decoded = runtime::decode_command_message(message);
  EXPECT_TRUE(decoded.ok()) << message;
  Outcome outcome;
  bool returned = false;
  runtime::Invocation invocation{decoded->command,
                                 {window, window, "quillvane://localhost/"},
                                 decoded->payload,
                                 runtime::Responder([&outcome, &returned](runtime::Reply reply) {
                                   // After dispatch_command has returned, any reply is ignored.
                                   // answered therefore records only replies sent before the
                                   // return, and the unknown-name test relies on it staying false.
                                   if (returned) return;  // an unhandled call dropped by the test
                                   outcome.answered = true;
                                   outcome.reply = std::move(reply);
                                 }),
                                 {},
                                 {}};
  outcome.handled = quillvane::dispatch_command(host, invocation);
  // Set only after dispatch, so replies during the call still count and later ones are dropped.
  returned = true;
  return outcome;
}

// Each bad message gets a fresh host. The test checks the exact error text and that nothing
// happened: the pin stays false, nothing is emitted, no window request is made and the tray still
// says "Pin". The cases cover a missing key, a wrong type, a wrongly cased key and a bytes payload
// where named arguments are needed.
TEST(Dispatcher, RejectsBadArgumentsWithExactTextsAndChangesNothing) {
  struct Case {
    const char* message;
    const char* text;
  };
  const Case cases[] = {
      {R"({"cmd":"set_pin","args":{}})",
       "invalid args `value` for command `set_pin`: command set_pin missing required key value"},
      {R"({"cmd":"set_pin","args":{"value":1}})",
       "invalid args `value` for command `set_pin`: invalid type: integer `1`, expected a boolean"},
      {R"({"cmd":"set_pin","args":{"value":null}})",
       "invalid args `value` for command `set_pin`: invalid type: null, expected a boolean"},
      {R"({"cmd":"set_pin","args":{"value":"true"}})",
       "invalid args `value` for command `set_pin`: invalid type: string \"true\", expected a boolean"},
      {R"({"cmd":"set_pin","args":{"value":[true]}})",
       "invalid args `value` for command `set_pin`: invalid type: sequence, expected a boolean"},
      {R"({"cmd":"set_pin","args":{"Value":true}})",
       "invalid args `value` for command `set_pin`: command set_pin missing required key value"},
      {R"({"cmd":"set_pin","bytes":"AQID"})",
       "invalid args `value` for command `set_pin`: command set_pin expected a value for key value but the IPC call "
       "used a bytes payload"},
      {R"({"cmd":"open_settings","args":{}})",
       "invalid args `update` for command `open_settings`: command open_settings missing required key update"},
      {R"({"cmd":"zoom_window","args":{"scaleFactor":"2"}})",
       "invalid args `scaleFactor` for command `zoom_window`: invalid type: string \"2\", expected f64"},
      {R"({"cmd":"zoom_window","args":{"scaleFactor":{}}})",
       "invalid args `scaleFactor` for command `zoom_window`: invalid type: map, expected f64"},
      {R"({"cmd":"zoom_window","args":{"scale_factor":2}})",
       "invalid args `scaleFactor` for command `zoom_window`: command zoom_window missing required key scaleFactor"},
      {R"({"cmd":"open_settings","args":{"update":2.5}})",
       "invalid args `update` for command `open_settings`: invalid type: floating point `2.5`, expected a boolean"},
  };
  for (const Case& c : cases) {
    FakeCommandHost host(true);
    const Outcome outcome = call(host, c.message);
    // A rejected call still counts as handled, because the dispatcher owns the name and answers it
    // with an error.
    EXPECT_TRUE(outcome.handled) << c.message;
    ASSERT_TRUE(outcome.answered) << c.message;
    EXPECT_FALSE(outcome.reply.ok) << c.message;
    EXPECT_EQ(outcome.reply.error, c.text) << c.message;
    EXPECT_FALSE(host.pinned_.value.load());
    EXPECT_TRUE(host.emitted.empty()) << c.message;
    EXPECT_TRUE(host.windows_.requests.empty()) << c.message;
    EXPECT_EQ(host.tray.pin_text, "Pin");
  }
}

// Names that differ from a known command only in case, trailing space or extra characters must
// come back unhandled and unanswered, with no effect on the pin or on the windows.
TEST(Dispatcher, NamesOtherThanTheSevenAreNotHandled) {
  for (const char* name : {"nope", "Set_pin", "set_pin ", "get_pin()", "TOGGLE_PIN"}) {
    FakeCommandHost host(true);
    // Built through Json::dump so that names with spaces or parentheses are quoted correctly in
    // the message.
    const Outcome outcome = call(host, Json{{"cmd", name}, {"args", {{"value", true}}}}.dump());
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_FALSE(outcome.answered) << name;
    EXPECT_FALSE(host.pinned_.value.load());
    EXPECT_TRUE(host.windows_.requests.empty());
  }
}

// Called from "settings". It takes a bytes payload, which toggle_pin accepts because it needs no
// arguments. One toggle must set the flag, broadcast toggle_pin with true (empty target), switch
// the tray text to "Unpin", ask for click-through on the calling window with 1, and change the
// tray image once.
TEST(Dispatcher, TogglePinAppliesEveryStepToTheCallingWindow) {
  FakeCommandHost host(true);
  Outcome first = call(host, R"({"cmd":"toggle_pin","bytes":"AQID"})", "settings");
  ASSERT_TRUE(first.reply.ok);
  EXPECT_TRUE(first.reply.value.is_null());
  EXPECT_TRUE(host.pinned_.value.load());
  ASSERT_EQ(host.emitted.size(), 1u);
  EXPECT_EQ(host.emitted[0].event, "toggle_pin");
  EXPECT_EQ(host.emitted[0].payload, Json(true));
  EXPECT_EQ(host.emitted[0].target, "");
  EXPECT_EQ(host.tray.pin_text, "Unpin");
  EXPECT_EQ(host.windows_.requests, std::vector<std::string>{"click_through settings 1"});
  EXPECT_EQ(host.tray.images, 1);

  // get_pin ignores any arguments it is given. A second toggle from "main" brings both the flag
  // and the tray text back.
  EXPECT_EQ(call(host, R"({"cmd":"get_pin","args":{"anything":1}})").reply.value, Json(true));
  call(host, R"({"cmd":"toggle_pin"})");
  EXPECT_FALSE(host.pinned_.value.load());
  EXPECT_EQ(host.tray.pin_text, "Pin");
  EXPECT_EQ(call(host, R"({"cmd":"get_pin"})").reply.value, Json(false));
}

// The flag is already false, yet set_pin false still emits, requests click-through with 0 and
// redraws the tray image. There is no "unchanged" shortcut. The extra "window" and "pin" keys are
// ignored, so the request goes to the caller "main", not to "x".
TEST(Dispatcher, SetPinRepeatsEveryStepEvenWithoutAChange) {
  FakeCommandHost host(true);
  call(host, R"({"cmd":"set_pin","args":{"value":false,"window":"x","pin":true}})");
  ASSERT_EQ(host.emitted.size(), 1u);
  EXPECT_EQ(host.emitted[0].payload, Json(false));
  EXPECT_EQ(host.windows_.requests, std::vector<std::string>{"click_through main 0"});
  EXPECT_EQ(host.tray.images, 1);
}

// Without a tray, report_pin does nothing. The flag, the event and the click-through request must
// still happen.
TEST(Dispatcher, PinStillAppliesWithoutATray) {
  FakeCommandHost host(false);
  const Outcome outcome = call(host, R"({"cmd":"set_pin","args":{"value":true}})");
  ASSERT_TRUE(outcome.reply.ok);
  EXPECT_TRUE(host.pinned_.value.load());
  EXPECT_EQ(host.emitted.size(), 1u);
  EXPECT_EQ(host.windows_.requests, std::vector<std::string>{"click_through main 1"});
}

// With update false, the expected requests are show then focus, in that order, and no event. With
// update true from "settings", show_update_modal with a null payload is sent only to "settings".
TEST(Dispatcher, OpenSettingsShowsFocusesThenSendsTheUpdateEvent) {
  FakeCommandHost host(true);
  ASSERT_TRUE(call(host, R"({"cmd":"open_settings","args":{"update":false}})").reply.ok);
  EXPECT_EQ(host.windows_.requests, (std::vector<std::string>{"show settings", "focus settings"}));
  EXPECT_TRUE(host.emitted.empty());

  call(host, R"({"cmd":"open_settings","args":{"update":true}})", "settings");
  ASSERT_EQ(host.emitted.size(), 1u);
  EXPECT_EQ(host.emitted[0].event, "show_update_modal");
  EXPECT_TRUE(host.emitted[0].payload.is_null());
  EXPECT_EQ(host.emitted[0].target, "settings");

  // An empty bytes payload is accepted, since close_settings takes no arguments.
  call(host, R"({"cmd":"close_settings","bytes":""})");
  EXPECT_FALSE(host.windows_.windows["settings"].visible);
}

// The zoom always goes to "main", even when called from "settings"; the settings window keeps the
// fake's default 1.0. A factor of 0 or a negative factor is refused and leaves the last good
// factor, 1.2345, in place.
TEST(Dispatcher, ZoomAlwaysActsOnTheOverlayAndRefusesUnusableFactors) {
  FakeCommandHost host(true);
  ASSERT_TRUE(call(host, R"({"cmd":"zoom_window","args":{"scaleFactor":2}})", "settings").reply.ok);
  EXPECT_EQ(host.windows_.windows["main"].zoom, 2.0);
  EXPECT_EQ(host.windows_.windows["settings"].zoom, 1.0);
  call(host, R"({"cmd":"zoom_window","args":{"scaleFactor":1.2345}})");
  EXPECT_EQ(host.windows_.windows["main"].zoom, 1.2345);

  for (const char* bad : {R"({"cmd":"zoom_window","args":{"scaleFactor":0}})",
                          R"({"cmd":"zoom_window","args":{"scaleFactor":-1.5}})"}) {
    const Outcome outcome = call(host, bad);
    EXPECT_FALSE(outcome.reply.ok) << bad;
    EXPECT_EQ(host.windows_.windows["main"].zoom, 1.2345) << bad;
  }
}

// Unlike zoom, devtools goes to the calling window, here "settings".
TEST(Dispatcher, OpenDevtoolsTargetsTheCallingWindowOnly) {
  FakeCommandHost host(true);
  call(host, R"({"cmd":"open_devtools"})", "settings");
  EXPECT_EQ(host.windows_.requests, std::vector<std::string>{"devtools settings"});
}

}  // namespace

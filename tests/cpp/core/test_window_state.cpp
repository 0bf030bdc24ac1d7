// The window-state file: its exact form, strict reading and the monitor rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/window_size_limit.hpp"
#include "runtime/window_state_codec.hpp"

namespace {

using runtime::WindowStateEntry;

// The expected text pins the serializer's form: two-space indentation, members in one fixed order,
// and doubles always carrying a fraction, so a width given as 600 prints as 600.0 while the
// integer x prints as 10.
TEST(WindowStateFile, WritesTheExactForm) {
  runtime::WindowStateMap map;
  // Aggregate order is width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
  // fullscreen, as the expected text shows.
  map["main"] = WindowStateEntry{600, 400.5, 10, -20, 3, 4, false, true, true, false};
  EXPECT_EQ(runtime::serialize_window_state(map),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 600.0,\n"
            "    \"height\": 400.5,\n"
            "    \"x\": 10,\n"
            "    \"y\": -20,\n"
            "    \"prev_x\": 3,\n"
            "    \"prev_y\": 4,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(runtime::serialize_window_state({}), "{}");
  // A default-constructed second entry makes the round trip cover two keys and the default values,
  // not only hand-picked ones.
  map["settings"] = WindowStateEntry{};
  const auto round_trip = runtime::parse_window_state(runtime::serialize_window_state(map));
  ASSERT_TRUE(round_trip.has_value());
  EXPECT_EQ(*round_trip, map);
}

TEST(WindowStateFile, ReadsStrictly) {
  // This document parses even with the extra member "z", so unknown members are ignored; height
  // written as 700.0 shows a double also accepts a fraction.
  const std::string good =
      R"({"main":{"width":500,"height":700.0,"x":100,"y":80,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false,"z":1}})";
  const auto parsed = runtime::parse_window_state(good);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->at("main").width, 500.0);
  EXPECT_EQ(parsed->at("main").x, 100);

  // Replaces only the first occurrence of `from`; a `from` absent from `good` gives npos, and
  // replace then throws std::out_of_range.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string unusable[] = {
      with(R"("prev_y":0,)", ""),                       // a member missing
      with(R"("x":100)", R"("x":10.5)"),                // an integer with a fraction
      with(R"("x":100)", R"("x":1e2)"),                 // an integer with an exponent
      with(R"("x":100)", R"("x":2147483648)"),          // outside 32 bits
      with(R"("x":100)", R"("x":100,"x":100)"),         // a member named twice
      with(R"("visible":true)", R"("visible":1)"),      // wrong type
      good + "x",                                       // text after the document
      "[]",
      "{\"main\": 1}",
      "not json",
  };
  // Streaming the text into the failure message shows which input was wrongly accepted.
  for (const auto& text : unusable) EXPECT_FALSE(runtime::parse_window_state(text).has_value()) << text;
}

TEST(WindowStateFile, PositionAppliesOnlyWhenAMonitorHoldsACorner) {
  const std::vector<runtime::Monitor> monitors = {runtime::Monitor{{0, 0}, {1920, 1080}, 1.0},
                                                  runtime::Monitor{{1920, 0}, {1280, 1024}, 2.0}};
  // Default size 400x300, so the bottom-right corner sits at (x + 400, y + 300).
  auto at = [](int x, int y, double w = 400, double h = 300) {
    WindowStateEntry e;
    e.width = w;
    e.height = h;
    e.x = x;
    e.y = y;
    return e;
  };
  EXPECT_TRUE(runtime::saved_rectangle_visible(at(100, 80), monitors));
  // Corner at (1, 1), inside the first monitor, though the top-left corner is off every screen.
  EXPECT_TRUE(runtime::saved_rectangle_visible(at(-399, -299), monitors));  // bottom-right corner on screen
  // Corner exactly at (0, 0): a point on a monitor's top-left edge counts as inside.
  EXPECT_TRUE(runtime::saved_rectangle_visible(at(-400, -300), monitors));  // (0, 0) is on screen
  // Corner at (-1, -1) and top-left further out: no corner is on any monitor.
  EXPECT_FALSE(runtime::saved_rectangle_visible(at(-401, -301), monitors));
  EXPECT_FALSE(runtime::saved_rectangle_visible(at(5000, 5000), monitors));
  // The top-left corner at x 3100 lies on the second monitor, which starts at x 1920.
  EXPECT_TRUE(runtime::saved_rectangle_visible(at(3100, 10), monitors));
  // Sizes and positions at their limits cannot overflow.
  EXPECT_FALSE(runtime::saved_rectangle_visible(at(INT32_MAX, INT32_MAX, 1e300, 1e300), monitors));
  // INT32_MIN plus 4294967295 is exactly INT32_MAX, so the corner would wrap if summed in 32-bit
  // integers.
  EXPECT_FALSE(runtime::saved_rectangle_visible(at(INT32_MIN, INT32_MIN, 4294967295.0, 4294967295.0), monitors));
}

TEST(WindowSizeLimit, HoldsSizesToTheDesktopTheMonitorsSpan) {
  using runtime::Monitor;
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;
    runtime::LogicalSize asked;
    runtime::LogicalSize held;
  };
  // Side by side: the two monitors span 7680x2160 physical pixels, and at scale 2.0 that is
  // 3840x1080 logical. Left of the origin: the span runs from -1280 to 1920, giving 3200 wide, not
  // 1920.
  const Case cases[] = {
      {"within one monitor", {Monitor{{0, 0}, {1280, 800}, 1.0}}, {420, 600}, {420, 600}},
      {"a page's huge request", {Monitor{{0, 0}, {1280, 800}, 1.0}}, {1e6, 1e6}, {1280, 800}},
      {"side by side, scaled", {Monitor{{0, 0}, {3840, 2160}, 2.0}, Monitor{{3840, 0}, {3840, 2160}, 2.0}}, {1e6, 1e6}, {3840, 1080}},
      {"a monitor left of the origin", {Monitor{{-1280, 0}, {1280, 1024}, 1.0}, Monitor{{0, 0}, {1920, 1080}, 1.0}}, {5000, 600}, {3200, 600}},
      {"no monitor named", {}, {1e6, 100}, {runtime::kSizeLimitWithoutMonitors.width, 100}},
  };
  for (const Case& c : cases) {
    // Labels any failing expectation with the case's name.
    SCOPED_TRACE(c.name);
    const runtime::LogicalSize held = runtime::clamp_window_size(c.asked, c.monitors);
    EXPECT_EQ(held.width, c.held.width);
    EXPECT_EQ(held.height, c.held.height);
  }
}

}  // namespace

// Reading outside JSON: depth limit, errors as values, duplicate members.
#include <gtest/gtest.h>

#include "runtime/bridge_codec.hpp"
#include "runtime/json_reader.hpp"
#include "runtime/window_state_codec.hpp"

namespace {

using runtime::Json;

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonReader, ReadsUpToTheDepthLimitAndRefusesDeeper) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {nested(runtime::kMaxJsonDepth), true},
      {nested(runtime::kMaxJsonDepth + 1), false},
      {R"({"a":{"b":[{"c":[]}]}})", true},
      // Brackets inside texts, escaped quotes included, are not nesting.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
      {nested(200000), false},
      {"", false},
      {"{\"a\":}", false},
      {"[1] 2", false},
      {"[" + std::string(1000, '"'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::read_json(c.text).ok(), c.ok) << c.text.substr(0, 60);
    EXPECT_EQ(runtime::read_ordered_json(c.text).ok(), c.ok) << c.text.substr(0, 60);
  }
  EXPECT_EQ(runtime::read_json(nested(200000)).error().message, "JSON nested deeper than 128 levels");
  EXPECT_EQ(runtime::read_json("[1,]").error().message, "malformed JSON at byte 4");
  EXPECT_EQ(runtime::read_json(nested(4, "[]")).value(), Json::parse("[[[[[]]]]]"));
}

TEST(JsonReader, RefusesANumberNoDoubleCanHoldWithoutThrowing) {
  // The library throws a different kind of error for these than for bad
  // syntax; uncaught, one page message or window-state file ended the shell.
  for (const std::string text : {"[1e400]", R"({"x":-70.5e3002})", "1E+99999"}) {
    const auto read = runtime::read_json(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message, "malformed JSON: a number out of range") << text;
    EXPECT_FALSE(runtime::read_ordered_json(text).ok()) << text;
  }
  const auto message = runtime::decode_command_message(R"({"cmd":"get_pin","args":{"x":1e400}})");
  ASSERT_FALSE(message.ok());
  EXPECT_EQ(message.error().message, "malformed IPC message: malformed JSON: a number out of range");
  EXPECT_FALSE(runtime::parse_window_state(
                   R"({"main":{"width":1e400,"height":1.0,"x":1,"y":1,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})")
                   .has_value());
}

TEST(JsonReader, FindsMembersNamedTwiceInAnyObject) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"a":1,"b":2})", false},
      {R"({"a":1,"a":2})", true},
      {R"({"x":{"a":1},"y":{"a":1}})", false},  // the same name in two objects
      {R"([{"a":1},{"a":1,"b":{"c":1,"c":2}}])", true},
      {R"({"a":{"a":{"a":1}}})", false},
  };
  for (const auto& [text, duplicate] : cases) EXPECT_EQ(runtime::has_duplicate_keys(text), duplicate) << text;
}

TEST(JsonReader, AnOverDeepPageMessageIsRefusedWithoutCrashing) {
  // A page can post any text to the bridge; before the limit this one
  // overflowed the stack while its arguments were copied.
  const std::string message = R"({"cmd":"get_pin","args":{"x":)" + nested(200000) + "}}";
  const auto decoded = runtime::decode_command_message(message);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().message, "malformed IPC message: JSON nested deeper than 128 levels");
}

TEST(JsonReader, AWindowStateFileWithVeryManyLabelsIsReadInOnePass) {
  // Finding duplicate members once rescanned the whole object at the end of
  // every entry: this file then took minutes and the first window never
  // showed.
  constexpr int kLabels = 200000;
  std::string text = "{";
  for (int i = 0; i < kLabels; ++i) {
    if (i > 0) text += ',';
    text += "\"w" + std::to_string(i) +
            R"(":{"width":1.0,"height":1.0,"x":1,"y":1,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  }
  text += "}";
  const auto map = runtime::parse_window_state(text);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), static_cast<std::size_t>(kLabels));
  const auto deep = runtime::parse_window_state(R"({"main":)" + nested(100000) + "}");
  EXPECT_FALSE(deep.has_value());
}

}  // namespace

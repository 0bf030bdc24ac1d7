// Outside text: UTF-8 validity and lossy decoding agree on every sequence,
// and quoted texts show exactly what was received.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/debug_text.hpp"
#include "runtime/utf8.hpp"

namespace {

TEST(Utf8, ValidationAndLossyDecodingAgree) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> first_invalid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const Case cases[] = {
      {"plain", std::nullopt, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF", 1, "a" + r},
      {"ab\xE2\x82", 2, "ab" + r},                  // cut short: one replacement
      {"\xE2\x28\xA1", 0, r + "(" + r},             // a lead without its continuation
      {"\xC0\xAF", 0, r + r},                       // never-valid lead bytes
      {"\xE0\x80\x80x", 0, r + "x"},                // overlong
      {"\xED\xA0\x80", 0, r},                       // surrogate
      {"\xF4\x90\x80\x80", 0, r},                   // past U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime::first_invalid_utf8(c.bytes), c.first_invalid) << c.bytes;
    EXPECT_EQ(runtime::is_valid_utf8(c.bytes), !c.first_invalid.has_value()) << c.bytes;
    EXPECT_EQ(runtime::utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(DebugQuoted, EscapesWhatCannotBeShownAsItself) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"say \"hi\" C:\\x", R"("say \"hi\" C:\\x")"},
      {std::string("a\0b\t\r\n", 6), R"("a\0b\t\r\n")"},
      {"\x01\x7F", R"("\u{1}\u{7f}")"},
      {"bad\xFF", R"("bad\u{fffd}")"},
      {"\xC3\xA9 \xE2\x82\xAC", "\"\xC3\xA9 \xE2\x82\xAC\""},       // shown as themselves
      {"e\xCC\x81", R"("e\u{301}")"},                                // combining mark
      {"\xC2\xA0\xE2\x80\xA8\xE2\x80\x8B", R"("\u{a0}\u{2028}\u{200b}")"},  // odd spaces, separators, format
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(runtime::debug_quoted(text), quoted) << text;
}

}  // namespace

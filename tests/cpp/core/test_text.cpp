// Outside text: UTF-8 validity and lossy decoding agree on every sequence,
// and quoted texts show exactly what was received.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/debug_text.hpp"
#include "runtime/grapheme_extend.hpp"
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
      {"\xE0\xA6\x95\xE0\xA6\xBE", "\"\xE0\xA6\x95\\u{9be}\""},              // a spacing vowel sign that extends
      {"\xC2\xA0\xE2\x80\xA8\xE2\x80\x8B", R"("\u{a0}\u{2028}\u{200b}")"},  // odd spaces, separators, format
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(runtime::debug_quoted(text), quoted) << text;
}

// The property the quoting escapes: every combining mark GLib knows (general
// categories Mn and Me, same Unicode version) and Other_Grapheme_Extend, and
// nothing else; the ranges must be sorted and disjoint for the look-up.
TEST(GraphemeExtend, HoldsEveryMarkAndTheOtherExtendingCharacters) {
  const auto ranges = runtime::grapheme_extend_ranges();
  ASSERT_FALSE(ranges.empty());
  for (size_t i = 0; i < ranges.size(); ++i) {
    ASSERT_LE(ranges[i].first, ranges[i].last) << i;
    if (i > 0) ASSERT_LT(ranges[i - 1].last + 1, ranges[i].first) << i;  // sorted, apart
  }
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const GUnicodeType type = g_unichar_type(c);
    if (type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK) {
      ASSERT_TRUE(runtime::is_grapheme_extend(c)) << std::hex << static_cast<unsigned>(c);
    }
  }
  const std::pair<char32_t, bool> cases[] = {
      {0x0300, true},    // COMBINING GRAVE ACCENT (Mn), the first range
      {0x20DD, true},    // COMBINING ENCLOSING CIRCLE (Me)
      {0x09BE, true},    // BENGALI VOWEL SIGN AA (Mc, Other_Grapheme_Extend)
      {0x0BD7, true},    // TAMIL AU LENGTH MARK (Mc, Other_Grapheme_Extend)
      {0x200C, true},    // ZERO WIDTH NON-JOINER (Cf, Other_Grapheme_Extend)
      {0xFF9E, true},    // HALFWIDTH KATAKANA VOICED SOUND MARK (Lm, Other_Grapheme_Extend)
      {0x1D165, true},   // MUSICAL SYMBOL COMBINING STEM (Mc, Other_Grapheme_Extend)
      {0xE0020, true},   // TAG SPACE (Cf, Other_Grapheme_Extend)
      {0xE01EF, true},   // VARIATION SELECTOR-256, the last range's end
      {0x0903, false},   // DEVANAGARI SIGN VISARGA: a spacing mark that does not extend
      {0x09BF, false},   // BENGALI VOWEL SIGN I
      {0x200D, false},   // ZERO WIDTH JOINER has a grapheme rule of its own
      {0x1F3FB, false},  // EMOJI MODIFIER FITZPATRICK TYPE-1-2 (Sk)
      {U'a', false},
      {0x02FF, false},   // just before the first range
      {0xE01F0, false},  // just after the last
      {0x10FFFF, false},
  };
  for (const auto& [c, extends] : cases) {
    EXPECT_EQ(runtime::is_grapheme_extend(c), extends) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace

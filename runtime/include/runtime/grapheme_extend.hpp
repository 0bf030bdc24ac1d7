// The Unicode property Grapheme_Extend: characters that join the character
// before them into one grapheme (combining marks, and the few spacing and
// other characters of Other_Grapheme_Extend, such as U+09BE BENGALI VOWEL
// SIGN AA).
#pragma once

#include <span>

namespace runtime {

struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive
};

// The property's ranges, sorted and disjoint (generated from the Unicode
// Character Database by tools/unicode/make_grapheme_extend.py).
std::span<const CodePointRange> grapheme_extend_ranges();

bool is_grapheme_extend(char32_t c);

}  // namespace runtime

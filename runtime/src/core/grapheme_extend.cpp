#include "runtime/grapheme_extend.hpp"

#include <algorithm>

namespace runtime {

bool is_grapheme_extend(char32_t c) {
  const auto ranges = grapheme_extend_ranges();
  // The first range that does not end before c.
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                                   [](const CodePointRange& range, char32_t value) { return range.last < value; });
  return it != ranges.end() && it->first <= c;
}

}  // namespace runtime

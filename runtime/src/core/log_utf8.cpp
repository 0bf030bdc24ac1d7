/*
 * Finds the byte offset of the first ill-formed UTF-8 sequence in the text, or nullopt when the
 * whole text is well formed. The lead byte fixes the sequence length. Each continuation byte is
 * checked and folded into a code point. Overlong forms, values past U+10FFFF and surrogates are
 * then refused at the lead byte's offset.
 */
#include <cstdint>

#include "runtime/utf8.hpp"

namespace runtime {

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return i;
      code = (code << 6) | (next & 0x3f);
    }
    // Indexed by length; for example, the bytes C0 80 decode to 0, which is below 0x80 for a
    // two-byte form, so the offset of C0 is returned.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return i;
    i += length;
  }
  return std::nullopt;
}

}  // namespace runtime

/*
 * Checks and repairs UTF-8. Both public functions walk the bytes with sequence_at, which
 * classifies what starts at an offset as either a valid code point of one to four bytes or an
 * invalid run. first_invalid_utf8 stops at the first invalid run and returns its offset.
 * utf8_lossy copies valid sequences unchanged and puts one replacement character in place of each
 * invalid run, then carries on after it.
 */
#include "runtime/utf8.hpp"

#include <cstdint>

namespace runtime {

namespace {

// What starts at one offset: a valid sequence of `length` bytes, or an
// invalid one whose first `length` bytes one replacement character stands for.
struct Sequence {
  bool valid;
  std::size_t length;
};

// Precondition: i < text.size(). Lead bytes outside the standard ranges (continuation bytes, 0xC0,
// 0xC1 and 0xF5 upward) are rejected at once as a one-byte run.
Sequence sequence_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {true, 1};
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Returning k rather than length makes the next scan start on the byte that broke the
    // sequence, which may itself begin a valid one.
    if (i + k >= text.size()) return {false, k};
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {false, k};
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past the Unicode maximum and surrogates. For example, bytes E0
  // 80 80 decode to 0, which is below kSmallest[3] = 0x800.
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {false, length};
  return {true, length};
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = sequence_at(text, i);
    if (!sequence.valid) return i;
    i += sequence.length;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.valid) {
      out.append(bytes.substr(i, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace runtime

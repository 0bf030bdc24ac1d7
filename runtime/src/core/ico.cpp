/*
 * Reads an ICO directory: a 6-byte header (reserved 0, type 1, entry count) followed by 16-byte
 * entries. Each entry gives the size and offset of its image bytes, and the returned entries view
 * those bytes in the file without copying.
 */
#include "runtime/ico.hpp"

namespace runtime {

namespace {

// Little-endian reads; the callers' size checks ensure the bytes at `at` exist.
std::uint16_t u16(std::span<const unsigned char> b, size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32(std::span<const unsigned char> b, size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

Result<std::vector<IcoEntry>> read_ico(std::span<const unsigned char> file) {
  if (file.size() < 6 || u16(file, 0) != 0 || u16(file, 2) != 1) return make_error("not an ICO file");
  const std::uint16_t count = u16(file, 4);
  // For example, 3 entries need 6 + 48 = 54 bytes.
  if (file.size() < 6 + static_cast<size_t>(count) * 16) return make_error("truncated ICO directory");
  std::vector<IcoEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + i * 16;
    const std::uint32_t size = u32(file, at + 8);
    const std::uint32_t offset = u32(file, at + 12);
    // Written as two comparisons so that offset + size cannot overflow.
    if (offset > file.size() || size > file.size() - offset) return make_error("ICO entry outside the file");
    IcoEntry entry;
    // A width or height byte of 0 stands for 256.
    entry.width = file[at] == 0 ? 256 : file[at];
    entry.height = file[at + 1] == 0 ? 256 : file[at + 1];
    entry.bit_count = u16(file, at + 6);
    entry.data = file.subspan(offset, size);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace runtime

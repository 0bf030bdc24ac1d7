// Reading ICO files whose entries are PNG images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

struct IcoEntry {
  std::uint32_t width = 0;  // 256 where the file stores 0
  std::uint32_t height = 0;
  std::uint16_t bit_count = 0;
  std::span<const unsigned char> data;  // the entry's bytes (a PNG here)
};

// The directory of an ICO file; an error when the header, an entry or an
// entry's bytes lie outside the file.
Result<std::vector<IcoEntry>> read_ico(std::span<const unsigned char> file);

}  // namespace runtime

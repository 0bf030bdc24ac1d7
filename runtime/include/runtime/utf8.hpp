// UTF-8: strict validation (no overlong forms, no surrogates, nothing past
// U+10FFFF) and lossy decoding, for every reader of outside text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The offset of the first byte that does not begin a valid sequence; nullopt
// when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text).has_value(); }

// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace runtime

// Texts shown inside messages as quoted literals, the way a debug view
// prints them: quotes, backslashes and characters that cannot be shown as
// themselves are escaped, so the reader sees exactly what was received.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// `text` in double quotes: \" \\ \t \r \n \0 for those characters, \u{hex}
// for control, format, unassigned, private-use and separator characters and
// for characters of the Unicode property Grapheme_Extend (combining marks and
// the like), which would otherwise join the character before them; each byte
// that is not valid UTF-8 as \u{fffd}.
std::string debug_quoted(std::string_view text);

}  // namespace runtime

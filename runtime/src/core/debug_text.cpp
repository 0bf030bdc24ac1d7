/*
 * Quotes text for debug output. Each valid UTF-8 character is copied or escaped, invalid bytes
 * become a replacement escape one byte at a time, and characters that would combine with or hide
 * among their neighbours are written as hex code point escapes, so the result shows every
 * character that is in the text.
 */
#include "runtime/debug_text.hpp"

#include <glib.h>

#include <cstdio>

#include "runtime/grapheme_extend.hpp"

namespace runtime {

namespace {

// Characters that would join the one before them, and characters that cannot
// be shown as themselves.
bool needs_unicode_escape(gunichar c) {
  // Combining marks would otherwise attach to the quote or escape written before them.
  if (is_grapheme_extend(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    case G_UNICODE_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return false;
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (*p == '\0') {  // GLib's decoder takes a NUL for the end of the text
      out += "\\0";
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence and -2 one cut short by the end of the text; either way only
    // one byte is skipped, so "\xff\xfe" gives two replacement escapes.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += "\\u{fffd}";
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (needs_unicode_escape(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.append(p, next);
        }
    }
    p = next;
  }
  return out + "\"";
}

}  // namespace runtime

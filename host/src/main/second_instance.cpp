#include "main/second_instance.hpp"

#include <glib.h>

#include <cstdio>

namespace quillvane {

namespace {

bool needs_unicode_escape(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_NON_SPACING_MARK:  // combining marks extend the character before them
    case G_UNICODE_ENCLOSING_MARK:
      return true;
    case G_UNICODE_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return false;
  }
}

std::string list_element(const std::string& text) {
  std::string out = "\"";
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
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
      case 0: out += "\\0"; break;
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

}  // namespace

std::string second_instance_line(const std::string& product, const std::vector<std::string>& args,
                                 const std::string& cwd) {
  std::string line = product + ", [";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ", ";
    line += list_element(args[i]);
  }
  return line + "], " + cwd + "\n";
}

void on_second_instance(runtime::FacilityContext& context, std::vector<std::string> args, std::string cwd) {
  const std::string line = second_instance_line(context.app_info().product_name, args, cwd);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quillvane

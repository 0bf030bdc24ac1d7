/*
 * Turns a second launch's arguments and working directory into one text line, and writes it to
 * standard output with an immediate flush.
 */
#include "main/second_instance.hpp"

#include <cstdio>

#include "runtime/debug_text.hpp"

namespace quillvane {

std::string second_instance_line(const std::string& product, const std::vector<std::string>& args,
                                 const std::string& cwd) {
  std::string line = product + ", [";
  for (size_t i = 0; i < args.size(); ++i) {
    // The separator goes before every argument but the first, so an empty argument list gives
    // "[]".
    if (i > 0) line += ", ";
    line += runtime::debug_quoted(args[i]);
  }
  return line + "], " + cwd + "\n";
}

void on_second_instance(runtime::FacilityContext& context, std::vector<std::string> args, std::string cwd) {
  const std::string line = second_instance_line(context.app_info().product_name, args, cwd);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quillvane

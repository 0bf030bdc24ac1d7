// Shell-style glob patterns over one piece of text (a label, or one
// component of a path): "*" any run of characters, "?" one character,
// "[abc]", "[a-z]" and "[!abc]" classes. Compiled once, matched many times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

enum class GlobEscapes {
  Backslash,  // "\" makes the next character literal (labels)
  None,       // "\" is an ordinary character (file names)
};

class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view text, GlobEscapes escapes = GlobEscapes::Backslash);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }
  // Whether the pattern has any wildcard or class (else it matches only its own text).
  bool has_wildcards() const;

 private:
  struct ClassRange {
    unsigned char first;
    unsigned char last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind;
    unsigned char literal = 0;
    bool negated = false;
    std::vector<ClassRange> ranges;
  };
  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace runtime

// Shell-style glob patterns over labels and file-name components.
#include "runtime/glob.hpp"

namespace runtime {

// Compiles the text into tokens in a single left-to-right pass: "*" becomes AnyRun, "?" becomes
// AnyOne, "[...]" becomes a Class holding byte ranges, and every other byte becomes a Literal. A
// backslash escapes the next byte only under GlobEscapes::Backslash. For example, "[!a-c]x" yields
// a negated class {a..c} followed by the literal x.
Result<GlobPattern> GlobPattern::compile(std::string_view text, GlobEscapes escapes) {
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  // Every error message quotes the whole pattern as given, followed by the reason.
  auto invalid = [&](const char* why) -> Result<GlobPattern> {
    return make_error("invalid glob pattern \"" + std::string(text) + "\": " + why);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    Token token;
    if (c == '*') {
      token.kind = Token::Kind::AnyRun;
      // Runs of "*" mean the same as one.
      if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Token::Kind::AnyRun) continue;
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == '\\' && escapes == GlobEscapes::Backslash) {
      if (i + 1 >= text.size()) return invalid("trailing escape");
      token.kind = Token::Kind::Literal;
      token.literal = static_cast<unsigned char>(text[++i]);
    } else if (c == '[') {
      token.kind = Token::Kind::Class;
      size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening (or the "!") is a member, not the end.
      bool first = true;
      while (j < text.size() && (first || text[j] != ']')) {
        const auto from = static_cast<unsigned char>(text[j]);
        // A dash forms a range only when a byte other than "]" follows it. So in "[a-]" the
        // members are "a" and "-", and in "[]-a]" the members are "]" through "a".
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          const auto to = static_cast<unsigned char>(text[j + 2]);
          if (to < from) return invalid("reversed range in a class");
          token.ranges.push_back({from, to});
          j += 3;
        } else {
          token.ranges.push_back({from, from});
          ++j;
        }
        first = false;
      }
      // The class ran to the end of the text without a closing "]", so compilation fails.
      if (j >= text.size()) return invalid("unclosed class");
      // Leaves i on the closing "]", so the loop's ++i resumes after the class.
      i = j;
    } else {
      token.kind = Token::Kind::Literal;
      token.literal = c;
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

// The whole label must be consumed by the tokens. A partial match, such as "ab" against "a",
// fails.
bool GlobPattern::matches(std::string_view label) const {
  auto single = [&](const Token& token, unsigned char c) {
    switch (token.kind) {
      case Token::Kind::Literal:
        return token.literal == c;
      case Token::Kind::AnyOne:
        return true;
      case Token::Kind::Class: {
        bool member = false;
        for (const auto& range : token.ranges) member = member || (c >= range.first && c <= range.last);
        // A byte matches a class if any of its ranges holds it. The negation flag then inverts
        // that result.
        return member != token.negated;
      }
      case Token::Kind::AnyRun:
        return false;
    }
    return false;
  };
  // Greedy match with one back-track point: the latest "*".
  size_t t = 0, s = 0;
  size_t star_token = std::string::npos, star_label = 0;
  // Trace of "*b" against "abb": "a" fails against b, so the star takes "a" and "b" matches. The
  // tokens then run out while a "b" is still left, so the star retries holding "ab" and the last
  // "b" matches.
  while (s < label.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_token = t++;
      star_label = s;
    } else if (t < tokens_.size() && single(tokens_[t], static_cast<unsigned char>(label[s]))) {
      ++t;
      ++s;
    } else if (star_token != std::string::npos) {
      t = star_token + 1;
      s = ++star_label;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  // Trailing stars left over when the label ends match nothing, so "a*" matches "a".
  return t == tokens_.size();
}

// Only Literal tokens count as non-wildcards. Escaped bytes compile to Literal, so a pattern of
// only escapes reports no wildcards.
bool GlobPattern::has_wildcards() const {
  for (const Token& token : tokens_) {
    if (token.kind != Token::Kind::Literal) return true;
  }
  return false;
}

}  // namespace runtime

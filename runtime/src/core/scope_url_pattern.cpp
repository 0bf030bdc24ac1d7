// URL patterns: tokenising, parsing into parts and compiling each component
// into an anchored regular expression, after the URL Pattern standard.
#include <cctype>
#include <exception>

#include "runtime/url_pattern.hpp"

namespace runtime {

namespace {

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End };

struct Token {
  TokenType type;
  size_t index;  // where the token begins in the text
  std::string value;
};

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool is_name_part(char c) { return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Lenient tokenising (for whole pattern texts) turns malformed pieces into
// plain characters; strict tokenising (for component patterns) refuses them.
Result<std::vector<Token>> tokenize(std::string_view text, bool lenient) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto invalid = [&](size_t at, std::string what) -> Result<std::vector<Token>> {
    return make_error("invalid URL pattern \"" + std::string(text) + "\": " + what + " at " + std::to_string(at));
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      tokens.push_back({TokenType::Asterisk, i, "*"});
      ++i;
    } else if (c == '+' || c == '?') {
      tokens.push_back({TokenType::OtherModifier, i, std::string(1, c)});
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        if (!lenient) return invalid(i, "trailing escape");
        tokens.push_back({TokenType::Char, i, "\\"});
        ++i;
      } else {
        tokens.push_back({TokenType::EscapedChar, i, std::string(1, text[i + 1])});
        i += 2;
      }
    } else if (c == '{') {
      tokens.push_back({TokenType::Open, i, "{"});
      ++i;
    } else if (c == '}') {
      tokens.push_back({TokenType::Close, i, "}"});
      ++i;
    } else if (c == ':') {
      size_t end = i + 1;
      if (end < text.size() && is_name_start(text[end])) {
        while (end < text.size() && is_name_part(text[end])) ++end;
        tokens.push_back({TokenType::Name, i, std::string(text.substr(i + 1, end - i - 1))});
        i = end;
      } else {
        if (!lenient) return invalid(i, "missing group name");
        tokens.push_back({TokenType::Char, i, ":"});
        ++i;
      }
    } else if (c == '(') {
      size_t j = i + 1;
      int depth = 1;
      std::string body;
      bool failed = j < text.size() && text[j] == '?';
      while (!failed && j < text.size()) {
        const char r = text[j];
        if (static_cast<unsigned char>(r) >= 0x80) {
          failed = true;
        } else if (r == '\\') {
          if (j + 1 >= text.size()) {
            failed = true;
          } else {
            body += text.substr(j, 2);
            j += 2;
          }
          continue;
        } else if (r == ')') {
          if (--depth == 0) {
            ++j;
            break;
          }
        } else if (r == '(') {
          ++depth;
          if (j + 1 >= text.size() || text[j + 1] != '?') failed = true;  // capturing groups are not allowed
        }
        body += r;
        ++j;
      }
      if (failed || depth != 0 || body.empty()) {
        if (!lenient) return invalid(i, "malformed regular expression group");
        tokens.push_back({TokenType::Char, i, "("});
        ++i;
      } else {
        tokens.push_back({TokenType::Regexp, i, body});
        i = j;
      }
    } else {
      tokens.push_back({TokenType::Char, i, std::string(1, c)});
      ++i;
    }
  }
  tokens.push_back({TokenType::End, text.size(), ""});
  return tokens;
}

std::string escape_regex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

struct ComponentOptions {
  char delimiter = 0;  // 0: none
  char prefix = 0;     // 0: none
  bool lower_case_fixed_text = false;
};

std::string segment_wildcard(const ComponentOptions& options) {
  if (options.delimiter == 0) return ".+?";
  return std::string("[^") + escape_regex(std::string(1, options.delimiter)) + "]+?";
}

// Compiles one component pattern into the body of an anchored regular expression.
Result<std::string> component_regex(std::string_view pattern, const ComponentOptions& options) {
  auto tokens = tokenize(pattern, false);
  if (!tokens) return tokens.error();
  const std::vector<Token>& list = *tokens;
  size_t index = 0;
  std::string regex;
  std::string pending_fixed;

  // Scheme and host compare without letter case: their fixed text is lower-cased
  // like the parsed URL's.
  auto fixed = [&](std::string text) {
    if (options.lower_case_fixed_text) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
  };
  auto try_consume = [&](TokenType type) -> const Token* {
    if (list[index].type != type) return nullptr;
    return &list[index++];
  };
  auto try_consume_modifier = [&]() -> std::string {
    if (const Token* t = try_consume(TokenType::OtherModifier)) return t->value;
    if (try_consume(TokenType::Asterisk)) return "*";
    return "";
  };
  auto try_consume_regexp_or_wildcard = [&](bool has_name) -> const Token* {
    if (const Token* t = try_consume(TokenType::Regexp)) return t;
    if (!has_name) return try_consume(TokenType::Asterisk);
    return nullptr;
  };
  auto consume_text = [&] {
    std::string text;
    while (true) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) return text;
      text += t->value;
    }
  };
  auto flush_pending = [&] {
    if (!pending_fixed.empty()) regex += escape_regex(fixed(pending_fixed));
    pending_fixed.clear();
  };
  auto add_part = [&](std::string prefix, const Token* name, const Token* regexp_or_wildcard, std::string suffix,
                      const std::string& modifier) -> Result<void> {
    prefix = fixed(std::move(prefix));
    suffix = fixed(std::move(suffix));
    if (!name && !regexp_or_wildcard) {
      const std::string text = prefix;  // a group of fixed text only: its text is in `prefix`
      if (text.empty()) return success();
      regex += modifier.empty() ? escape_regex(text) : "(?:" + escape_regex(text) + ")" + modifier;
      return success();
    }
    std::string body;
    if (!regexp_or_wildcard) {
      body = segment_wildcard(options);
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      body = ".*";
    } else {
      body = regexp_or_wildcard->value;
    }
    const bool repeating = modifier == "*" || modifier == "+";
    if (prefix.empty() && suffix.empty()) {
      regex += repeating ? "((?:" + body + ")" + modifier + ")" : "(" + body + ")" + modifier;
    } else if (!repeating) {
      regex += "(?:" + escape_regex(prefix) + "(" + body + ")" + escape_regex(suffix) + ")" + modifier;
    } else {
      regex += "(?:" + escape_regex(prefix) + "((?:" + body + ")(?:" + escape_regex(suffix) + escape_regex(prefix) +
               "(?:" + body + "))*)" + escape_regex(suffix) + ")" + (modifier == "*" ? "?" : "");
    }
    return success();
  };

  while (index < list.size()) {
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name != nullptr);
    if (name || regexp_or_wildcard) {
      std::string prefix = char_token ? char_token->value : "";
      if (prefix.size() != 1 || prefix[0] != options.prefix) {
        pending_fixed += prefix;
        prefix.clear();
      }
      flush_pending();
      const std::string modifier = try_consume_modifier();
      if (auto added = add_part(prefix, name, regexp_or_wildcard, "", modifier); !added) return added.error();
      continue;
    }
    const Token* fixed_token = char_token ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed_token) {
      pending_fixed += fixed_token->value;
      continue;
    }
    if (try_consume(TokenType::Open)) {
      std::string prefix = consume_text();
      const Token* group_name = try_consume(TokenType::Name);
      const Token* group_regexp = try_consume_regexp_or_wildcard(group_name != nullptr);
      std::string suffix = consume_text();
      if (!try_consume(TokenType::Close)) {
        return make_error("invalid URL pattern \"" + std::string(pattern) + "\": unclosed group");
      }
      const std::string modifier = try_consume_modifier();
      flush_pending();
      if (!group_name && !group_regexp) prefix += suffix;  // a group of fixed text only
      if (auto added = add_part(prefix, group_name, group_regexp, group_name || group_regexp ? suffix : "", modifier);
          !added) {
        return added.error();
      }
      continue;
    }
    flush_pending();
    if (!try_consume(TokenType::End)) {
      return make_error("invalid URL pattern \"" + std::string(pattern) + "\": unexpected \"" + list[index].value + "\"");
    }
    break;
  }
  return "^" + regex + "$";
}

// Whether the token at `i` is a "?" that begins the search part rather than
// a modifier of what stands before it.
bool is_search_prefix(const std::vector<Token>& tokens, size_t i) {
  const Token& t = tokens[i];
  if (t.type == TokenType::Char && t.value == "?") return true;
  if (t.type != TokenType::OtherModifier || t.value != "?") return false;
  if (i == 0) return true;
  const TokenType before = tokens[i - 1].type;
  return before != TokenType::Name && before != TokenType::Regexp && before != TokenType::Close &&
         before != TokenType::Asterisk;
}

bool is_char(const Token& t, char c) { return t.type == TokenType::Char && t.value.size() == 1 && t.value[0] == c; }

}  // namespace

Result<UrlPatternInit> parse_url_pattern_text(std::string_view text) {
  auto tokenized = tokenize(text, true);
  if (!tokenized) return tokenized.error();
  const std::vector<Token>& tokens = *tokenized;
  auto slice = [&](size_t from_token, size_t to_token) {
    return std::string(text.substr(tokens[from_token].index, tokens[to_token].index - tokens[from_token].index));
  };

  // Protocol: everything before the first ":" outside groups.
  size_t i = 0;
  int depth = 0;
  for (; tokens[i].type != TokenType::End; ++i) {
    if (tokens[i].type == TokenType::Open) ++depth;
    if (tokens[i].type == TokenType::Close) --depth;
    if (depth == 0 && is_char(tokens[i], ':')) break;
  }
  if (tokens[i].type == TokenType::End || i == 0) {
    return make_error("invalid URL pattern \"" + std::string(text) + "\": no scheme");
  }
  UrlPatternInit init;
  init.protocol = slice(0, i);
  size_t rest = i + 1;

  // Authority, when "//" follows.
  if (is_char(tokens[rest], '/') && is_char(tokens[rest + 1], '/')) {
    const size_t start = rest + 2;
    size_t end = start;
    depth = 0;
    for (; tokens[end].type != TokenType::End; ++end) {
      if (tokens[end].type == TokenType::Open) ++depth;
      if (tokens[end].type == TokenType::Close) --depth;
      if (depth == 0 && (is_char(tokens[end], '/') || is_char(tokens[end], '#') || is_search_prefix(tokens, end))) break;
    }
    size_t host_start = start;
    for (size_t at = end; at > start; --at) {
      if (is_char(tokens[at - 1], '@')) {
        size_t colon = start;
        while (colon < at - 1 && !is_char(tokens[colon], ':')) ++colon;
        init.username = slice(start, colon);
        if (colon < at - 1) init.password = slice(colon + 1, at - 1);
        host_start = at;
        break;
      }
    }
    size_t port_colon = end;
    bool in_brackets = false;
    for (size_t k = host_start; k < end; ++k) {
      if (is_char(tokens[k], '[')) in_brackets = true;
      if (is_char(tokens[k], ']')) in_brackets = false;
      if (!in_brackets && is_char(tokens[k], ':')) {
        port_colon = k;
        break;
      }
    }
    init.hostname = slice(host_start, port_colon);
    init.port = port_colon < end ? slice(port_colon + 1, end) : std::string();
    rest = end;
  }

  size_t path_end = rest;
  for (; tokens[path_end].type != TokenType::End; ++path_end) {
    if (is_char(tokens[path_end], '#') || is_search_prefix(tokens, path_end)) break;
  }
  if (path_end > rest) init.pathname = slice(rest, path_end);
  size_t next = path_end;
  if (tokens[next].type != TokenType::End && !is_char(tokens[next], '#')) {
    size_t search_end = next + 1;
    while (tokens[search_end].type != TokenType::End && !is_char(tokens[search_end], '#')) ++search_end;
    init.search = slice(next + 1, search_end);
    next = search_end;
  }
  if (is_char(tokens[next], '#')) init.hash = std::string(text.substr(tokens[next].index + 1));
  return init;
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
  const ComponentOptions plain;
  const ComponentOptions case_insensitive{0, 0, true};
  const ComponentOptions hostname{'.', 0, true};
  const ComponentOptions pathname{'/', '/', false};
  const std::pair<const std::optional<std::string>*, ComponentOptions> parts[] = {
      {&init.protocol, case_insensitive}, {&init.username, plain}, {&init.password, plain},
      {&init.hostname, hostname},         {&init.port, plain},     {&init.pathname, pathname},
      {&init.search, plain},              {&init.hash, plain},
  };
  UrlPattern pattern;
  for (const auto& [text, options] : parts) {
    std::string source = text->value_or("*");
    // An explicit default port is the same as none.
    if (text == &init.port && init.protocol && source == default_port(*init.protocol)) source.clear();
    auto regex = component_regex(source, options);
    if (!regex) return regex.error();
    try {
      pattern.components_.push_back({source, std::regex(*regex, std::regex::ECMAScript)});
    } catch (const std::exception& error) {
      return make_error("invalid URL pattern \"" + source + "\": " + error.what());
    }
  }
  return pattern;
}

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  auto init = parse_url_pattern_text(text);
  if (!init) return init.error();
  return compile(*init);
}

bool UrlPattern::matches(const Url& url) const {
  const std::string values[] = {url.scheme,           url.username, url.password,
                                url.host.value_or(""), url.port,     url.path,
                                url.query.value_or(""), url.fragment.value_or("")};
  for (size_t i = 0; i < components_.size(); ++i) {
    if (!std::regex_match(values[i], components_[i].regex)) return false;
  }
  return true;
}

}  // namespace runtime

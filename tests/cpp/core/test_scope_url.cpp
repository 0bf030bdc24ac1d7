// URL parsing, URL patterns and the URL scope.
#include <gtest/gtest.h>

#include "runtime/scope.hpp"
#include "runtime/url.hpp"
#include "runtime/url_pattern.hpp"

namespace {

using runtime::Json;
using runtime::ScopeEntries;

struct ParseCase {
  const char* input;
  const char* serialized;  // nullptr: refused
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << testing::PrintToString(std::string(c.input)); }

class UrlParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, Serializes) {
  const ParseCase& c = GetParam();
  auto url = runtime::parse_url(c.input);
  if (!c.serialized) {
    EXPECT_FALSE(url.ok()) << c.input << " gave " << url->serialize();
    return;
  }
  ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().message;
  EXPECT_EQ(url->serialize(), c.serialized) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlParseTest,
    testing::Values(ParseCase{"HTTPS://Example.COM:443/a/./b/../c?q=1#f", "https://example.com/a/c?q=1#f"},
                    ParseCase{"https://example.com", "https://example.com/"},
                    ParseCase{"https:example.com/x", "https://example.com/x"},
                    ParseCase{"  https://h/\t\n  ", "https://h/"},
                    ParseCase{"https://h:8443/p", "https://h:8443/p"},
                    ParseCase{"http://h:80/", "http://h/"},
                    ParseCase{"https://h/a b?c d#e f", "https://h/a%20b?c%20d#e%20f"},
                    ParseCase{"https://user:pa ss@h/", "https://user:pa%20ss@h/"},
                    ParseCase{"https://h\\a\\..\\b", "https://h/b"},
                    ParseCase{"https://h/a/%2e%2E/b", "https://h/b"},
                    ParseCase{"http://0x7f.1/", "http://127.0.0.1/"},
                    ParseCase{"http://2130706433/", "http://127.0.0.1/"},
                    ParseCase{"https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/"},
                    ParseCase{"https://[2001:db8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
                    ParseCase{"https://ex%41mple.com/", "https://example.com/"},
                    ParseCase{"quillvane://localhost/index.html", "quillvane://localhost/index.html"},
                    ParseCase{"mailto:someone@example.com", "mailto:someone@example.com"},
                    ParseCase{"file:///tmp/x", "file:///tmp/x"},
                    ParseCase{"relative/path", nullptr}, ParseCase{"", nullptr},
                    ParseCase{"https://", nullptr}, ParseCase{"https://:443/", nullptr},
                    ParseCase{"https://user@/", nullptr}, ParseCase{"https://h:99999/", nullptr},
                    ParseCase{"https://h:8a/", nullptr}, ParseCase{"https://ex ample.com/", nullptr},
                    ParseCase{"https://ex%00ample.com/", nullptr}, ParseCase{"http://256.0.0.1/", nullptr},
                    ParseCase{"https://[::1/", nullptr}, ParseCase{"https://bücher.example/", nullptr}));

struct ScopeCase {
  const char* url;
  bool allowed;
};

void PrintTo(const ScopeCase& c, std::ostream* out) { *out << '"' << c.url << '"'; }

class ApiScopeTest : public testing::TestWithParam<ScopeCase> {};

// The built-in URL scope: the API origin without port, path, query or fragment.
TEST_P(ApiScopeTest, OnlyTheApiOriginOverHttps) {
  const ScopeEntries scope{{Json{{"url", "https://api.quillvane.dev"}}}, {}};
  const ScopeCase& c = GetParam();
  EXPECT_EQ(runtime::url_in_scope(scope, c.url), c.allowed) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ApiScopeTest,
    testing::Values(ScopeCase{"https://api.quillvane.dev/token", true}, ScopeCase{"https://api.quillvane.dev", true},
                    ScopeCase{"https://API.Quillvane.DEV/token", true},
                    ScopeCase{"https://api.quillvane.dev:443/token", true},
                    ScopeCase{"https://api.quillvane.dev/token?code=1#frag", true},
                    ScopeCase{"https://api.quillvane.dev/deep/er/path", true},
                    ScopeCase{"https://api.quillvane.dev/a/../token", true},
                    // Credentials are no part of the entry, so they are not restricted.
                    ScopeCase{"https://user:pw@api.quillvane.dev/token", true},
                    ScopeCase{"http://api.quillvane.dev/token", false},
                    ScopeCase{"https://api.quillvane.dev:8443/token", false},
                    ScopeCase{"https://api.quillvane.dev:80/token", false},
                    ScopeCase{"https://evil.example/token", false},
                    ScopeCase{"https://quillvane.dev/token", false},
                    ScopeCase{"https://api.quillvane.dev.evil.example/token", false},
                    ScopeCase{"https://api.quillvane.dev@evil.example/", false},
                    ScopeCase{"https://api.quillvane.dev:443@evil.example/", false},
                    ScopeCase{"https://evil.example\\@api.quillvane.dev/", false},
                    ScopeCase{"https://evil.example#@api.quillvane.dev/", false},
                    ScopeCase{"https://evil.example?@api.quillvane.dev/", false},
                    ScopeCase{"https://api.quillvane.dev%2eevil.example/", false},
                    ScopeCase{"wss://api.quillvane.dev/", false}, ScopeCase{"ftp://api.quillvane.dev/", false},
                    ScopeCase{"api.quillvane.dev/token", false}, ScopeCase{"", false}));

TEST(UrlScope, EntryWithPortAdmitsOnlyThatPort) {
  const ScopeEntries scope{{Json{{"url", "https://localhost:8443"}}}, {}};
  EXPECT_TRUE(runtime::url_in_scope(scope, "https://localhost:8443/token"));
  EXPECT_FALSE(runtime::url_in_scope(scope, "https://localhost/token"));
  EXPECT_FALSE(runtime::url_in_scope(scope, "https://localhost:8444/token"));
}

TEST(UrlScope, EntryWithPathQueryOrFragmentKeepsThem) {
  const ScopeEntries path{{Json{{"url", "https://api.example/v1/*"}}}, {}};
  EXPECT_TRUE(runtime::url_in_scope(path, "https://api.example/v1/users?x=1"));
  EXPECT_FALSE(runtime::url_in_scope(path, "https://api.example/v2/users"));
  const ScopeEntries query{{Json{{"url", "https://api.example/search?q=*"}}}, {}};
  EXPECT_TRUE(runtime::url_in_scope(query, "https://api.example/search?q=cats#top"));
  EXPECT_FALSE(runtime::url_in_scope(query, "https://api.example/search?page=2"));
  const ScopeEntries fragment{{Json{{"url", "https://api.example/#only"}}}, {}};
  EXPECT_TRUE(runtime::url_in_scope(fragment, "https://api.example/any?x#only"));
  EXPECT_FALSE(runtime::url_in_scope(fragment, "https://api.example/any#other"));
}

TEST(UrlScope, NumericHostsCompareNormalised) {
  const ScopeEntries scope{{Json{{"url", "http://127.0.0.1:8080"}}}, {}};
  EXPECT_TRUE(runtime::url_in_scope(scope, "http://0x7f.0.0.1:8080/x"));
  EXPECT_FALSE(runtime::url_in_scope(scope, "http://127.0.0.2:8080/x"));
}

TEST(UrlScope, DenyEntryWinsAndMalformedEntriesAdmitNothing) {
  const ScopeEntries scope{{Json{{"url", "https://*.example.com"}}}, {Json{{"url", "https://admin.example.com"}}}};
  EXPECT_TRUE(runtime::url_in_scope(scope, "https://api.example.com/x"));
  EXPECT_FALSE(runtime::url_in_scope(scope, "https://admin.example.com/x"));
  EXPECT_FALSE(runtime::url_in_scope(scope, "https://example.com/x"));
  const ScopeEntries malformed{{Json{{"url", "https://h/(unclosed"}}, Json{{"path", "/x"}}, Json("text")}, {}};
  EXPECT_FALSE(runtime::url_in_scope(malformed, "https://h/(unclosed"));
}

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << '"' << c.pattern << "\" vs \"" << c.url << '"'; }

class UrlPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(UrlPatternTest, Matches) {
  const PatternCase& c = GetParam();
  auto pattern = runtime::UrlPattern::parse(c.pattern);
  ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
  auto url = runtime::parse_url(c.url);
  ASSERT_TRUE(url.ok()) << c.url;
  EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, UrlPatternTest,
    testing::Values(PatternCase{"https://h/users/:id", "https://h/users/42", true},
                    PatternCase{"https://h/users/:id", "https://h/users/42/x", false},
                    PatternCase{"https://h/users/:id", "https://h/users/", false},
                    PatternCase{"https://h/users/:id(\\d+)", "https://h/users/abc", false},
                    PatternCase{"https://h/users/:id(\\d+)", "https://h/users/7", true},
                    PatternCase{"https://h/files/*", "https://h/files/a/b/c", true},
                    PatternCase{"https://h/books{/:id}?", "https://h/books", true},
                    PatternCase{"https://h/books{/:id}?", "https://h/books/12", true},
                    PatternCase{"https://h/a/:rest+", "https://h/a/b/c", true},
                    PatternCase{"https://h/a/:rest*", "https://h/a", true},
                    PatternCase{"https://h/a\\*b", "https://h/a*b", true},
                    PatternCase{"https://h/a\\*b", "https://h/axb", false},
                    PatternCase{"http{s}?://h/", "http://h/", true},
                    PatternCase{"https://:sub.example.com/", "https://api.example.com/", true},
                    PatternCase{"https://:sub.example.com/", "https://a.b.example.com/", false},
                    // Without a widening, no path means any path and an absent query any query.
                    PatternCase{"https://h", "https://h/deep?x", true},
                    PatternCase{"https://h:443", "https://h/", true}));

}  // namespace

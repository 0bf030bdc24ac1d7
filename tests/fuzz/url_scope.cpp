// A URL a page asks the HTTP facility for: parsed the way browsers parse it
// and judged against the URL scope. The scope's verdict must not change when
// the URL is replaced by its parsed form (which is what the request uses),
// and the parsed form must parse to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "runtime/scope.hpp"
#include "runtime/url.hpp"

namespace {

const runtime::ScopeEntries& scope() {
  static const runtime::ScopeEntries kScope{
      {runtime::Json{{"url", "https://127.0.0.1:47443"}}, runtime::Json{{"url", "https://api.quillvane.dev"}},
       runtime::Json{{"url", "https://*.example.com/api/*"}}, runtime::Json{{"url", "http://localhost:8080/v1/:id"}}},
      {runtime::Json{{"url", "https://api.quillvane.dev/private/*"}}},
  };
  return kScope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = runtime::parse_url(text);
  if (!url) {
    FUZZ_CHECK(!runtime::url_in_scope(scope(), text));
    return 0;
  }
  const std::string serialized = url->serialize();
  const auto again = runtime::parse_url(serialized);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->serialize() == serialized);
  FUZZ_CHECK(runtime::url_in_scope(scope(), *url) == runtime::url_in_scope(scope(), serialized));
  return 0;
}

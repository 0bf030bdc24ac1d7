// Serving the embedded UI: request resolution, fallbacks and content types.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "runtime/assets.hpp"
#include "runtime/text.hpp"

namespace {

// Every response must carry this as its allowed origin.
constexpr const char* kOrigin = "quillvane://localhost";
const std::string kDocument = "<!doctype html><html><head><title>Quillvane</title></head><body></body></html>";

// Compresses with Brotli quality 5. `size` goes in as the buffer's capacity and comes back as the
// compressed length, which the resize keeps.
std::vector<unsigned char> pack(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// A small table shaped like the real bundle.
struct Fixture {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
  std::vector<runtime::AssetEntry> entries;
  runtime::AssetTable table;

  Fixture() {
    // The length is given explicitly because the literal holds NUL bytes that would otherwise end
    // the string early.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    files = {{"/assets/index-abc.js", pack("console.log(1)\n//# sourceMappingURL=index-abc.js.map")},
             {"/assets/index-abc.js.map", pack(R"({"version":3})")},
             {"/assets/index-def.css", pack("body{margin:0}")},
             {"/img/default.png", pack(png)},
             {"/img/sad-face.svg", pack("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")},
             {"/index.html", pack(kDocument)},
             {"/broken.html", {1, 2, 3}}};
    // Built from `files`, which must already be filled before the table is made from these
    // entries.
    for (auto& [key, bytes] : files) entries.push_back({key, bytes});
    table = runtime::AssetTable(entries);
  }
};

std::string body(const runtime::AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(AssetRequests, ResolveNamesFallbacksAndTypes) {
  Fixture fx;
  struct Case {
    std::string uri;
    std::string type;
    std::string expected_body_start;
    // How many fallback debug records the lookup must leave.
    size_t fallback_records;
  };
  // "%2D" decodes to '-', doubled slashes collapse, and another origin gets the document with no
  // records. The .map entry is served as text/html, the same type a name without an extension
  // gets.
  const Case cases[] = {
      {"quillvane://localhost/", "text/html", "<!doctype", 0},
      {"quillvane://localhost", "text/html", "<!doctype", 0},
      {"quillvane://localhost/index.html?x=1#y", "text/html", "<!doctype", 0},
      {"quillvane://localhost/#settings", "text/html", "<!doctype", 0},
      {"quillvane://localhost/assets/", "text/html", "<!doctype", 3},
      {"quillvane://localhost/img/sad%2Dface.svg", "image/svg+xml", "<svg", 0},
      {"quillvane://localhost/img/missing.png", "text/html", "<!doctype", 3},
      {"quillvane://localhost/assets/index-abc.js.map", "text/html", "{\"version\"", 0},
      {"quillvane://localhost/assets/index-abc.js", "text/javascript", "console", 0},
      {"quillvane://localhost/assets/index-def.css", "text/css", "body", 0},
      {"quillvane://localhost/img/default.png", "image/png", "\x89PNG", 0},
      {"quillvane://localhost//img//default.png", "image/png", "\x89PNG", 0},
      {"quillvane://localhost/broken.html", "text/html", "<!doctype", 3},  // corrupt entry counts as missing
      {"https://elsewhere.example/img/default.png", "text/html", "<!doctype", 0},
  };
  for (const Case& c : cases) {
    const runtime::AssetResponse r = runtime::resolve_asset_request(fx.table, c.uri, kOrigin);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(r.content_type, c.type) << c.uri;
    EXPECT_EQ(r.allow_origin, kOrigin) << c.uri;
    // rfind with position 0 matches only at the start, so this is a starts-with check.
    EXPECT_EQ(body(r).rfind(c.expected_body_start, 0), 0u) << c.uri;
    EXPECT_EQ(r.debug_records.size(), c.fallback_records) << c.uri;
  }
}

// The trailing slash is dropped from the name. Then name.html, name/index.html and finally
// index.html are tried in order.
TEST(AssetRequests, FallbackRecordsNameTheAssetInOrder) {
  Fixture fx;
  const auto r = runtime::resolve_asset_request(fx.table, "quillvane://localhost/assets/", kOrigin);
  EXPECT_EQ(r.debug_records, (std::vector<std::string>{
                                 "Asset `assets` not found; fallback to assets.html",
                                 "Asset `assets` not found; fallback to assets/index.html",
                                 "Asset `assets` not found; fallback to index.html",
                             }));
}

// The decoded LF and CR must appear escaped as \x0a and \x0d, so no record spans lines.
TEST(AssetRequests, ARequestedNameCannotForgeLogLines) {
  Fixture fx;
  const auto r = runtime::resolve_asset_request(fx.table, "quillvane://localhost/x%0A%5B2024-01-01%5D%0D", kOrigin);
  ASSERT_FALSE(r.debug_records.empty());
  for (const auto& record : r.debug_records) {
    EXPECT_EQ(record.find('\n'), std::string::npos);
    EXPECT_EQ(record.find('\r'), std::string::npos);
    EXPECT_NE(record.find("x\\x0a[2024-01-01]\\x0d"), std::string::npos) << record;
  }
}

TEST(AssetRequests, InvalidUtf8InANameBecomesReplacementCharacters) {
  // The byte 0xFF becomes U+FFFD (EF BF BD), while "%zz" and the truncated "%4" stay literal.
  EXPECT_EQ(runtime::utf8_lossy(runtime::percent_decode("/a%FFb")), "/a\xEF\xBF\xBD" "b");
  EXPECT_EQ(runtime::utf8_lossy(runtime::percent_decode("/%E2%82%AC%zz%4")), "/\xE2\x82\xAC%zz%4");
}

TEST(AssetRequests, ContentTypeSniffsBytesBeforeTheName) {
  // Leading whitespace before "<HTML>" still sniffs as HTML, overriding .png but not .svg.
  const std::string html = "  \n<HTML>";
  const std::span<const unsigned char> html_bytes(reinterpret_cast<const unsigned char*>(html.data()), html.size());
  EXPECT_EQ(runtime::asset_content_type("x.png", html_bytes), "text/html");
  EXPECT_EQ(runtime::asset_content_type("x.svg", html_bytes), "image/svg+xml");
  EXPECT_EQ(runtime::asset_content_type("x.json", {}), "application/json");
  EXPECT_EQ(runtime::asset_content_type("x.mjs", {}), "text/javascript");
  EXPECT_EQ(runtime::asset_content_type("x.ico", {}), "image/vnd.microsoft.icon");
  EXPECT_EQ(runtime::asset_content_type("noextension", {}), "text/html");
}

// The compiled-in bundle holds exactly one script, one source map and one stylesheet, and the
// document names every non-map asset.
TEST(EmbeddedAssets, HoldTheBuiltUserInterface) {
  const runtime::AssetTable table = quillvane::embedded_assets();
  const auto document = table.get("/index.html");
  ASSERT_TRUE(document.has_value());
  const std::string text(document->begin(), document->end());
  EXPECT_NE(text.find("<title>Quillvane</title>"), std::string::npos);
  EXPECT_NE(text.find("id=\"root\""), std::string::npos);
  for (const char* image : {"/img/32x32.png", "/img/32x32-canary.png", "/img/default.png", "/img/sad-face.svg",
                            "/img/icon.png"}) {
    EXPECT_TRUE(table.get(image).has_value()) << image;
  }
  size_t scripts = 0, maps = 0, styles = 0;
  for (const auto& entry : table.entries()) {
    // Each bool adds 0 or 1 to its counter.
    scripts += entry.key.starts_with("/assets/") && entry.key.ends_with(".js");
    maps += entry.key.ends_with(".js.map");
    styles += entry.key.ends_with(".css");
    // Every script and style the document names is in the table.
    if (entry.key.starts_with("/assets/") && !entry.key.ends_with(".map")) {
      EXPECT_NE(text.find(std::string(entry.key)), std::string::npos) << entry.key;
    }
  }
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(maps, 1u);
  EXPECT_EQ(styles, 1u);
}

}  // namespace

// The built-in application context.
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "runtime/acl.hpp"

namespace {

TEST(GeneratedContext, HoldsTheProductAndItsTwoWindows) {
  const runtime::Context context = quillvane::generated_context();
  EXPECT_EQ(context.product_name, "Quillvane");
  EXPECT_EQ(context.identifier, "dev.quillvane.app");
  // 17 is the character count of "dev.quillvane.app".
  EXPECT_EQ(context.identifier.size(), 17u);
  EXPECT_EQ(context.package.version.to_string(), "0.6.2");
  EXPECT_EQ(context.package.description, "Voice chat overlay for Discord");
  EXPECT_EQ(context.package.authors, "Team Quillvane");
  EXPECT_EQ(context.package.internal_name, "quillvane");

  ASSERT_EQ(context.app.windows.size(), 2u);
  const runtime::WindowConfig& main = context.app.windows[0];
  const runtime::WindowConfig& settings = context.app.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quillvane - Main");
  EXPECT_EQ(main.width, 420);
  EXPECT_EQ(main.height, 600);
  EXPECT_EQ(main.min_width, 64);
  EXPECT_EQ(main.min_height, 106);
  EXPECT_TRUE(main.resizable && main.maximizable && main.transparent && main.visible && main.focus);
  // The main window has no decorations or shadow, cannot be minimized and is not kept on top.
  EXPECT_FALSE(main.minimizable || main.decorations || main.shadow || main.always_on_top);

  EXPECT_EQ(settings.label, "settings");
  EXPECT_EQ(settings.url, "#settings");
  EXPECT_EQ(settings.title, "Quillvane - Settings");
  EXPECT_EQ(settings.width, 600);
  EXPECT_EQ(settings.height, 400);
  // The settings window sets no minimum width and starts hidden and fixed in size.
  EXPECT_FALSE(settings.min_width.has_value());
  EXPECT_FALSE(settings.resizable || settings.visible);
  EXPECT_TRUE(settings.minimizable && settings.maximizable && settings.decorations && settings.shadow &&
              settings.transparent);

  EXPECT_FALSE(context.security.csp.has_value());
  EXPECT_FALSE(context.security.freeze_prototype);
  EXPECT_EQ(context.bundle_icons.size(), 5u);
  EXPECT_EQ(context.default_icon.width, 32u);
  // 4096 bytes fits a 32-by-32 image at four bytes per pixel.
  EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
  ASSERT_TRUE(context.facility_settings.contains("updater"));
  EXPECT_EQ(context.facility_settings["updater"]["endpoints"].size(), 1u);
  // An empty endpoint setting is no endpoint at all: the updater then asks
  // no one, and the application still starts.
  EXPECT_EQ(quillvane::updater_settings("", "key"),
            (runtime::Json{{"endpoints", runtime::Json::array()}, {"pubkey", "key"}}));
  // A non-empty endpoint becomes a one-element array, and an empty public key is passed through
  // unchanged.
  EXPECT_EQ(quillvane::updater_settings("https://u.example/{{target}}", ""),
            (runtime::Json{{"endpoints", {"https://u.example/{{target}}"}}, {"pubkey", ""}}));
  ASSERT_NE(context.access_list, nullptr);
  ASSERT_EQ(context.script_hashes.size(), 1u);
  // 53 = the 8 characters of "'sha256-", plus 44 base64 characters for a 32-byte digest, plus the
  // closing quote.
  EXPECT_EQ(context.script_hashes[0].size(), 53u);
  EXPECT_EQ(context.script_hashes[0].rfind("'sha256-", 0), 0u);
}

TEST(SemanticVersion, ParsesFormatsAndOrders) {
  const auto v = runtime::SemVer::parse("1.2.3-beta.11+build.5");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"beta", "11"}));
  EXPECT_EQ(v->build, "build.5");
  EXPECT_EQ(v->to_string(), "1.2.3-beta.11+build.5");

  // Rejected forms include a leading zero in a number or in a numeric pre-release part, an empty
  // pre-release part, and a "v" prefix.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "v1.2.3"}) {
    EXPECT_FALSE(runtime::SemVer::parse(bad).ok()) << bad;
  }
  // The order of the Semantic Versioning document's example.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.10.0", "2.0.0"};
  // Each neighbour must compare strictly greater than the one before it.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(*runtime::SemVer::parse(ordered[i]), *runtime::SemVer::parse(ordered[i + 1])) << ordered[i];
  }
  // Build metadata after '+' does not affect precedence.
  EXPECT_TRUE(runtime::same_precedence(*runtime::SemVer::parse("1.0.0+a"), *runtime::SemVer::parse("1.0.0+b")));
}

}  // namespace

// The tray's indicator library, which the program opens when the first tray
// is made: the shell ignores a tray that fails, so a wrong file name or a
// function the library lacks would only show as a missing tray icon.
#include <gtest/gtest.h>

#include <string>

#include "runtime/indicator_library.hpp"

namespace {

TEST(IndicatorLibrary, OpensAndFindsEveryFunctionTheTrayCalls) {
  const auto library = runtime::IndicatorLibrary::open();
  ASSERT_TRUE(library.ok()) << library.error().message;
  EXPECT_NE((*library)->new_indicator, nullptr);
  EXPECT_NE((*library)->set_menu, nullptr);
  EXPECT_NE((*library)->set_title, nullptr);
  EXPECT_NE((*library)->set_status, nullptr);
  EXPECT_NE((*library)->set_icon_full, nullptr);
}

TEST(IndicatorLibrary, ErrorNamesTheLibraryAndWhatFailed) {
  struct Case {
    const char* file_name;
    const char* reason;  // part of what the loader reports
  };
  const Case cases[] = {
      {"libquillvane-no-such-indicator.so.1", "cannot open shared object file"},
      {"libc.so.6", "app_indicator_new"},  // a library without the functions
  };
  for (const Case& c : cases) {
    const auto library = runtime::IndicatorLibrary::open(c.file_name);
    ASSERT_FALSE(library.ok()) << c.file_name;
    EXPECT_NE(library.error().message.find(c.file_name), std::string::npos) << library.error().message;
    EXPECT_NE(library.error().message.find(c.reason), std::string::npos) << library.error().message;
  }
}

}  // namespace

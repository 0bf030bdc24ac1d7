// A second launch's hand-over: the message text and the line the running
// instance prints for it.
#include <gtest/gtest.h>

#include "main/second_instance.hpp"
#include "runtime/facilities/single_instance.hpp"

namespace {

// The encoding joins cwd and args with '|' and appends one NUL. "/work|/usr/bin/quillvane|--a|b"
// is 30 characters, so with the NUL the text is 31.
TEST(SecondInstance, HandOverTextRoundTripsThroughItsBars) {
  const std::string text = runtime::encode_hand_over_text("/work", {"/usr/bin/quillvane", "--a", "b"});
  EXPECT_EQ(text, std::string("/work|/usr/bin/quillvane|--a|b\0", 31));
  const auto received = runtime::decode_hand_over_text(text);
  EXPECT_EQ(received.cwd, "/work");
  EXPECT_EQ(received.args, (std::vector<std::string>{"/usr/bin/quillvane", "--a", "b"}));

  // Decoding stops at the first NUL, so "junk" is ignored. Trailing bars give empty args:
  // "/w|p|a|b||" yields cwd "/w" and args p, a, b, "", "".
  const auto split = runtime::decode_hand_over_text(std::string("/w|p|a|b||\0junk", 15));
  EXPECT_EQ(split.args, (std::vector<std::string>{"p", "a", "b", "", ""}));
  const auto empty = runtime::decode_hand_over_text(std::string("\0", 1));
  EXPECT_EQ(empty.cwd, "");
  EXPECT_TRUE(empty.args.empty());
  // The byte 0xFF is not valid UTF-8 and becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(runtime::decode_hand_over_text("\xff|x").cwd, "\xEF\xBF\xBD");
}

TEST(SecondInstance, PrintsTheListForm) {
  EXPECT_EQ(quillvane::second_instance_line("Quillvane", {}, ""), "Quillvane, [], \n");
  EXPECT_EQ(quillvane::second_instance_line("Quillvane", {"C:\\Apps\\app.exe", "say \"hi\"", "tab\there", "it's",
                                                          "e\xCC\x81", "\xE2\x80\xA8"},
                                            "D:\\Work"),
            "Quillvane, [\"C:\\\\Apps\\\\app.exe\", \"say \\\"hi\\\"\", \"tab\\there\", \"it's\", \"e\\u{301}\", "
            "\"\\u{2028}\"], D:\\Work\n");
}

}  // namespace

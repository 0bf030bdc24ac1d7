// The argument reader commands share: the texts a page gets for a handle it
// sent wrong or not at all, and members read as they were sent.
#include <gtest/gtest.h>

#include <string>

#include "runtime/arguments.hpp"

namespace {

using runtime::Arguments;
using runtime::Json;

runtime::Invocation call_with(std::variant<Json, runtime::Bytes> payload) {
  return runtime::Invocation{"plugin:demo|take", {"main", "main", ""}, std::move(payload),
                             runtime::Responder([](runtime::Reply) {}), {}, nullptr};
}

TEST(Arguments, ReadsWholeNumbersThatFitInThirtyTwoBitsAsHandles) {
  constexpr const char* kWrong = "invalid args `rid` for command `take`: expected a resource id";
  constexpr const char* kMissing = "invalid args `rid` for command `take`: command take missing required key rid";
  struct Case {
    const char* args;
    Arguments::IfAbsent if_absent;
    const char* error;  // null: read as `value`
    std::uint32_t value;
  };
  const Case cases[] = {
      {R"({"rid":0})", Arguments::IfAbsent::Missing, nullptr, 0},
      {R"({"rid":4294967295})", Arguments::IfAbsent::WrongType, nullptr, 4294967295u},
      {R"({"rid":4294967296})", Arguments::IfAbsent::Missing, kWrong, 0},
      {R"({"rid":-1})", Arguments::IfAbsent::Missing, kWrong, 0},
      {R"({"rid":1.5})", Arguments::IfAbsent::Missing, kWrong, 0},
      {R"({"rid":"7"})", Arguments::IfAbsent::Missing, kWrong, 0},
      // A member holding null was sent: it is a wrong value, not a missing one.
      {R"({"rid":null})", Arguments::IfAbsent::Missing, kWrong, 0},
      {R"({})", Arguments::IfAbsent::Missing, kMissing, 0},
      {R"({})", Arguments::IfAbsent::WrongType, kWrong, 0},
      {R"([7])", Arguments::IfAbsent::Missing, kMissing, 0},
  };
  for (const Case& c : cases) {
    const runtime::Invocation invocation = call_with(Json::parse(c.args));
    const auto read = Arguments(invocation, "take").u32("rid", "expected a resource id", c.if_absent);
    if (c.error == nullptr) {
      ASSERT_TRUE(read.ok()) << c.args << ": " << read.error().message;
      EXPECT_EQ(*read, c.value) << c.args;
    } else {
      ASSERT_FALSE(read.ok()) << c.args;
      EXPECT_EQ(read.error().message, c.error) << c.args;
    }
  }
  // Bytes in place of JSON arguments hold no member at all.
  const runtime::Invocation bytes = call_with(runtime::Bytes{1, 2});
  EXPECT_EQ(Arguments(bytes, "take").u32("rid", "expected a resource id", Arguments::IfAbsent::Missing).error().message,
            kMissing);
}

TEST(Arguments, HandsOnAMemberAsSentOrNullWhenThereIsNone) {
  const runtime::Invocation invocation = call_with(Json{{"config", {{"a", 1}}}, {"empty", nullptr}});
  const Arguments args(invocation, "take");
  EXPECT_EQ(args.value_or_null("config"), (Json{{"a", 1}}));
  EXPECT_TRUE(args.value_or_null("empty").is_null());
  EXPECT_TRUE(args.value_or_null("absent").is_null());
  const runtime::Invocation bytes = call_with(runtime::Bytes{1});
  EXPECT_TRUE(Arguments(bytes, "take").value_or_null("config").is_null());
}

}  // namespace

// Facilities read their commands from one table: a name in it is answered, a
// name beside it is refused as not found, and a facility whose start-up did
// not run refuses every call with its own name in the text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "runtime/command_key.hpp"
#include "runtime/facilities/fs.hpp"
#include "runtime/facilities/http.hpp"
#include "runtime/facilities/updater.hpp"
#include "runtime/facilities/websocket.hpp"
#include "support/ws_http_invocation.hpp"

namespace {

TEST(CommandTable, AnswersTheNamesListedAndRefusesUntilStarted) {
  struct Case {
    std::function<std::unique_ptr<runtime::Facility>()> make;
    const char* listed;
    const char* not_listed;
    const char* refusal;  // of a call before `init`
  };
  const Case cases[] = {
      {[] { return runtime::make_http_facility(); }, "fetch_send", "fetch_read", "the http facility is not initialised"},
      {[] { return runtime::make_websocket_facility(); }, "send", "close", "the websocket facility is not initialised"},
      {[] { return runtime::make_updater_facility({}); }, "download_and_install", "download",
       "the updater facility is not initialised"},
      {[] { return runtime::make_fs_facility(); }, "read_dir", "copy_file", "the file facility is not initialised"},
  };
  for (const Case& c : cases) {
    const auto facility = c.make();
    SCOPED_TRACE(std::string(facility->name()));
    EXPECT_TRUE(facility->has_command(c.listed));
    EXPECT_FALSE(facility->has_command(c.not_listed));
    EXPECT_EQ(test_support::call(*facility, c.listed, runtime::Json::object()).error, c.refusal);
    EXPECT_EQ(test_support::call(*facility, c.not_listed, runtime::Json::object()).error,
              "Command " + runtime::facility_command_key(facility->name(), c.not_listed) + " not found");
  }
}

}  // namespace

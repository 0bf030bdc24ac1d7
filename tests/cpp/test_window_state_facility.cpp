// The window-state facility over a fake window layer: applying at creation,
// following moves, saving and its commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "runtime/facilities/window_state.hpp"
#include "support/fake_facility_context.hpp"
#include "support/fake_window_host.hpp"

namespace {

using runtime::Json;

// Each test gets its own folder under the system temp directory, with a `config` subfolder for the
// state file, and a fake context whose window host is `windows`, so window requests and window
// state can be set and read directly.
class WindowStateFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so two tests never share a folder;
    // removing it first clears whatever an earlier run with the same name left behind.
    root = std::filesystem::temp_directory_path() / ("qv-wsf-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "config");
    context = std::make_unique<test_support::FakeFacilityContext>(root);
    context->window_host = &windows;
  }
  void TearDown() override {
    // The context is released before its folder is deleted.
    context.reset();
    std::filesystem::remove_all(root);
  }
  // Opening the stream truncates the file, so the text written here is all the facility will read.
  void write_file(const std::string& text) { std::ofstream(root / "config" / ".window-state.json") << text; }
  std::string read_file() {
    std::ifstream in(root / "config" / ".window-state.json");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The facility is made to follow size and position, then told that "main" and then "settings"
  // were created; the expected request lists in the tests follow that order.
  std::unique_ptr<runtime::WindowStateFacility> start() {
    auto facility = runtime::make_window_state_facility(runtime::kStateSize | runtime::kStatePosition);
    EXPECT_TRUE(facility->init(*context, Json()).ok());
    for (const char* label : {"main", "settings"}) {
      facility->on_run_event(*context, runtime::RunEvent{runtime::RunEventKind::WindowCreated, label});
    }
    return facility;
  }
  // Sends one command as window "settings" would. The responder stores the reply and sets `done`,
  // and `pump_until` runs the fake context until that happens, so the reply is waited for whether
  // the facility answers at once or later.
  runtime::Reply invoke(runtime::Facility& facility, const std::string& command, Json args) {
    runtime::Reply out;
    bool done = false;
    runtime::Invocation invocation{"plugin:window-state|" + command, {"settings", "settings", ""}, std::move(args),
                                   runtime::Responder([&](runtime::Reply r) {
                                     out = std::move(r);
                                     done = true;
                                   }),
                                   {}, {}};
    facility.invoke(command, std::move(invocation));
    context->pump_until([&] { return done; });
    return out;
  }

  std::filesystem::path root;
  test_support::FakeWindowHost windows;
  std::unique_ptr<test_support::FakeFacilityContext> context;
};

// "settings" has no saved entry, so only "main" gets requests; saving must keep "old", which no
// window uses, and add "settings".
TEST_F(WindowStateFacilityTest, AppliesASavedSizeAndAVisiblePosition) {
  write_file(R"({"main":{"width":500.0,"height":700.0,"x":100,"y":80,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false},
                 "old":{"width":1.0,"height":1.0,"x":1,"y":1,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})");
  auto facility = start();
  EXPECT_EQ(windows.requests, (std::vector<std::string>{"size main 500x700", "move main 100,80"}));
  ASSERT_TRUE(facility->save(3).ok());
  const std::string saved = read_file();
  EXPECT_NE(saved.find("\"old\""), std::string::npos);  // entries of unknown windows survive
  EXPECT_NE(saved.find("\"settings\""), std::string::npos);
}

// The position 9000,9000 of "main" lies on no monitor, so only its size is applied. "settings" is
// saved as maximised, so it is moved to its previous position, 30,40, and not to 10,10.
TEST_F(WindowStateFacilityTest, IgnoresAPositionOffEveryMonitorAndAMaximisedEntryUsesThePreviousPosition) {
  write_file(R"({"main":{"width":500.0,"height":700.0,"x":9000,"y":9000,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false},
                 "settings":{"width":800.0,"height":900.0,"x":10,"y":10,"prev_x":30,"prev_y":40,"maximized":true,"visible":true,"decorated":true,"fullscreen":false}})");
  start();
  EXPECT_EQ(windows.requests,
            (std::vector<std::string>{"size main 500x700", "size settings 800x900", "move settings 30,40"}));
}

// An unreadable file brings no requests; on exit the whole file is replaced by the state of the
// windows as they were recorded at creation.
TEST_F(WindowStateFacilityTest, ADamagedFileRestoresNothingAndIsRewrittenWhole) {
  write_file(R"({"main":{"width":500.0)");
  auto facility = start();
  EXPECT_TRUE(windows.requests.empty());
  facility->on_run_event(*context, runtime::RunEvent{runtime::RunEventKind::Exit, {}});
  const auto parsed = runtime::parse_window_state(read_file());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->at("main").width, 420.0);
  EXPECT_EQ(parsed->at("settings").height, 400.0);
}

// Each move shifts the last position into `prev_*`: after 10,10, then 40,50, then 90,60, the entry
// holds x 90 and the previous position 40,50.
TEST_F(WindowStateFacilityTest, MovesKeepThePreviousPosition) {
  auto facility = start();
  for (auto [x, y] : {std::pair{10, 10}, {40, 50}, {90, 60}}) {
    windows.windows["main"].position = {x, y};
    facility->on_run_event(*context, runtime::RunEvent{runtime::RunEventKind::WindowMoved, "main"});
  }
  ASSERT_TRUE(facility->save(0).ok());  // flags 0: the map as it stands, no window read
  const auto parsed = runtime::parse_window_state(read_file());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->at("main").x, 90);
  EXPECT_EQ(parsed->at("main").prev_x, 40);
  EXPECT_EQ(parsed->at("main").prev_y, 50);
}

// A width of 0 means the window has no area; saving keeps the stored 420 rather than writing 0.
TEST_F(WindowStateFacilityTest, KeepsTheStoredSizeOfAWindowWithNoArea) {
  auto facility = start();
  windows.windows["main"].inner = {0, 300};
  ASSERT_TRUE(facility->save(3).ok());
  EXPECT_EQ(runtime::parse_window_state(read_file())->at("main").width, 420.0);
}

// Each command checks its arguments first: flag bit 64 and an unknown label are both rejected with
// a message, and only the valid save writes the file.
TEST_F(WindowStateFacilityTest, CommandsCheckTheirArguments) {
  auto facility = start();
  EXPECT_EQ(invoke(*facility, "filename", Json::object()).value, ".window-state.json");
  EXPECT_EQ(invoke(*facility, "save_window_state", {{"flags", 64}}).error, "Invalid state flags bits: 64");
  EXPECT_EQ(invoke(*facility, "restore_state", {{"label", "nope"}, {"flags", 3}}).error,
            "Couldn't find window with label: nope");
  EXPECT_TRUE(invoke(*facility, "save_window_state", {{"flags", 3}}).ok);
  EXPECT_TRUE(std::filesystem::exists(root / "config" / ".window-state.json"));
}

// Without creation events the facility has no entry for "settings". Restoring it with flag 8 added
// asks to show and focus the window, and records its present state as a new entry.
TEST_F(WindowStateFacilityTest, RestoringAWindowWithoutAnEntryRecordsItsPresentState) {
  auto facility = runtime::make_window_state_facility(runtime::kStateSize | runtime::kStatePosition);
  ASSERT_TRUE(facility->init(*context, Json()).ok());  // no window created through the facility yet
  windows.windows["settings"].position = {30, 40};
  // At scale 2.0 the stored height is 200, half the 400 that the damaged-file test records for
  // this window.
  windows.windows["settings"].scale = 2.0;
  EXPECT_TRUE(invoke(*facility, "restore_state", {{"label", "settings"}, {"flags", 3 | 8}}).ok);
  EXPECT_EQ(windows.requests, (std::vector<std::string>{"show settings", "focus settings"}));
  ASSERT_TRUE(facility->save(0).ok());
  const auto saved = runtime::parse_window_state(read_file());
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(saved->contains("settings"));
  const runtime::WindowStateEntry& entry = saved->at("settings");
  EXPECT_EQ(entry.width, 300.0);
  EXPECT_EQ(entry.height, 200.0);
  EXPECT_EQ(entry.x, 30);
  EXPECT_EQ(entry.y, 40);
  EXPECT_FALSE(entry.visible);  // read before it was shown
  EXPECT_FALSE(saved->contains("main"));
}

// The `config` folder is gone before the facility starts, so saving has to make it again.
TEST_F(WindowStateFacilityTest, SavingCreatesAMissingFolder) {
  std::filesystem::remove_all(root / "config");
  auto facility = start();
  ASSERT_TRUE(facility->save(3).ok());
  EXPECT_TRUE(std::filesystem::exists(root / "config" / ".window-state.json"));
}

}  // namespace

namespace {

// A temporary resize to 400x600 is not remembered: exit still saves the inner width, 300. A plain
// resize afterwards ends the temporary state, so the next save records 350.
TEST_F(WindowStateFacilityTest, ATemporaryResizeIsNotRememberedAsTheUsersSize) {
  auto facility = start();
  windows.windows["main"].inner = {300, 500};
  ASSERT_TRUE(windows.set_temporary_logical_size("main", 400, 600).ok());
  facility->on_run_event(*context, runtime::RunEvent{runtime::RunEventKind::Exit, {}});
  EXPECT_EQ(runtime::parse_window_state(read_file())->at("main").width, 300.0);

  ASSERT_TRUE(windows.set_logical_size("main", 350, 550).ok());  // a plain resize ends it
  ASSERT_TRUE(facility->save(3).ok());
  EXPECT_EQ(runtime::parse_window_state(read_file())->at("main").width, 350.0);
}

}  // namespace

// The lifecycle engine without a display: the start order, the exit order,
// what a new document forgets, closing as a run event that can be prevented,
// and when a window's move counts. A fake backend writes each hook it is
// asked for into the same journal the facilities and the application write
// their run events to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/acl.hpp"
#include "runtime/engine.hpp"
#include "support/fake_facility_context.hpp"
#include "support/fake_window_host.hpp"

namespace {

using runtime::Json;
using runtime::PageLoad;
using runtime::RunEventKind;
using Journal = std::vector<std::string>;

// This is the URL the tests send from. It is the scheme set in the fixture plus localhost, the
// same form the engine loads pages at.
constexpr const char* kPage = "quillvane://localhost/";

// Gives the names that journal lines and expectations share.
std::string kind_name(RunEventKind kind) {
  switch (kind) {
    case RunEventKind::Ready: return "Ready";
    case RunEventKind::ExitRequested: return "ExitRequested";
    case RunEventKind::Exit: return "Exit";
    case RunEventKind::WindowCreated: return "WindowCreated";
    case RunEventKind::CloseRequested: return "CloseRequested";
    case RunEventKind::WindowMoved: return "WindowMoved";
    case RunEventKind::CompositingChanged: return "CompositingChanged";
  }
  return "?";
}

// "Exit 3", "WindowCreated main", "Ready".
std::string describe(const runtime::RunEvent& event) {
  std::string text = kind_name(event.kind);
  if (!event.label.empty()) text += " " + event.label;
  if (event.kind == RunEventKind::ExitRequested || event.kind == RunEventKind::Exit) {
    text += " " + std::to_string(event.exit_code);
  }
  return text;
}

std::string describe(PageLoad when) {
  switch (when) {
    case PageLoad::AtOnce: return "at once";
    case PageLoad::FirstOfSeveral: return "first of several";
    case PageLoad::AfterFirstPaint: return "after first paint";
  }
  return "?";
}

// Each turn of its "loop" runs the tasks posted in the turn before.
class FakeBackend final : public runtime::EngineBackend {
 public:
  // Holds the fixture's journal by reference, so hooks, facility and app lines interleave in call
  // order.
  explicit FakeBackend(Journal& journal) : journal_(journal) {}

  void make_window(const runtime::WindowConfig& config) override { journal_.push_back("make " + config.label); }
  void show_window(const runtime::WindowConfig& config) override { journal_.push_back("show " + config.label); }
  void load(const std::string& label, const std::string& url, PageLoad when) override {
    journal_.push_back("load " + label + " " + url + " " + describe(when));
  }
  // The delivery is kept in `held` rather than completed, so the message stays in flight until the
  // test clears `held`.
  void deliver_channel_message(const std::string& label, runtime::ChannelMessage message,
                               runtime::Channel::Delivery delivery) override {
    journal_.push_back("channel " + label + " " + std::to_string(message.channel_id) + " " +
                       std::to_string(message.seq) + " " + message.message.dump());
    held.push_back(std::move(delivery));
  }
  void forget_page(const std::string& label) override { journal_.push_back("forget " + label); }
  // Posting is locked because workers post too, as the exit test does from another thread.
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  // The first turn runs straight away. After that, each loop pass runs only what earlier turns
  // posted, until a turn posts nothing.
  void run_loop(std::function<void()> first_turn) override {
    journal_.push_back("turn");
    first_turn();
    while (run_posted()) {
    }
  }
  // Only journals the code, so later calls keep running after an "end".
  void end_process(int code) override { journal_.push_back("end " + std::to_string(code)); }

  // Runs what was posted so far as one turn; answers whether there was any.
  bool run_posted() {
    // The queue is swapped out under the lock and run outside it. Tasks posted while it runs go to
    // the next turn and can lock the mutex without deadlocking.
    std::deque<std::function<void()>> turn;
    {
      std::lock_guard lock(mutex_);
      turn.swap(posted_);
    }
    if (turn.empty()) return false;
    journal_.push_back("turn");
    for (auto& task : turn) task();
    return true;
  }

  std::vector<runtime::Channel::Delivery> held;  // messages the "page" has not taken yet

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

// Hears every run event; `open` turns its `onMessage` argument into a channel.
class JournalFacility final : public runtime::Facility {
 public:
  JournalFacility(Journal& journal, std::vector<runtime::Channel>& channels) : journal_(journal), channels_(channels) {}
  // The name "demo" makes its commands answer to "plugin:demo|..." keys.
  std::string_view name() const override { return "demo"; }
  bool has_command(std::string_view command) const override { return command == "open"; }
  void on_run_event(runtime::FacilityContext&, const runtime::RunEvent& event) override {
    journal_.push_back("facility " + describe(event));
  }

 protected:
  void handle(std::string_view, runtime::Invocation invocation) override {
    // The onMessage argument (a channel marker) becomes a channel. Failure rejects the call, and
    // success keeps the channel for the test to send on.
    auto channel = invocation.resolve_channel(invocation.args().value("onMessage", Json()));
    if (!channel) return invocation.responder.reject(channel.error().message);
    channels_.push_back(*channel);
    invocation.responder.resolve(nullptr);
  }

 private:
  Journal& journal_;
  std::vector<runtime::Channel>& channels_;
};

std::shared_ptr<const runtime::AccessList> main_window_access() {
  // Only two keys are allowed, and only for "main" window and webview on the local origin. There
  // are no denials and no scopes.
  runtime::AccessList::GrantMap allowed;
  for (const char* key : {"plugin:demo|open", "plugin:event|listen"}) {
    allowed[key].push_back(*runtime::CommandGrant::make({"main"}, {"main"}, runtime::GrantOrigin::local(), std::nullopt));
  }
  return std::make_shared<const runtime::AccessList>(std::move(allowed), runtime::AccessList::GrantMap{},
                                                     std::map<std::uint64_t, runtime::AccessScope>{},
                                                     std::map<std::string, runtime::AccessScope, std::less<>>{});
}

runtime::WindowConfig window(const std::string& label, const std::string& url) {
  runtime::WindowConfig config;
  config.label = label;
  config.url = url;
  return config;
}

class EngineTest : public testing::Test {
 protected:
  EngineTest()
      : root_(std::filesystem::temp_directory_path() / ("engine-" + std::to_string(::getpid()))), app_(root_) {
    app_.window_host = &windows_;
    context_.scheme = "quillvane";
    context_.app.windows = {window("main", "index.html"), window("settings", "#settings")};
    context_.access_list = main_window_access();
  }

  runtime::Engine& make_engine() {
    std::vector<std::unique_ptr<runtime::Facility>> facilities;
    facilities.push_back(std::make_unique<JournalFacility>(journal_, channels_));
    // Every call builds a fresh engine with one JournalFacility, replacing any earlier engine.
    engine_ = std::make_unique<runtime::Engine>(context_, app_, backend_, std::move(facilities), nullptr,
                                                runtime::StateRegistry{});
    // The app's handler journals with an "app" prefix and prevents closing only for "main".
    engine_->router().set_run_event_handler([this](const runtime::RunEvent& event) {
      journal_.push_back("app " + describe(event));
      if (event.kind == RunEventKind::CloseRequested && event.label == "main") event.prevent_close = true;
    });
    return *engine_;
  }

  // Starts the engine and keeps only what follows in the journal.
  runtime::Engine& started_engine() {
    make_engine().run();
    journal_.clear();
    return *engine_;
  }

  runtime::Reply send(const std::string& message) {
    // If the responder is not called during receive, the failing "no reply" default comes back.
    runtime::Reply reply{false, nullptr, "no reply"};
    engine_->receive("main", kPage, message, runtime::Responder([&reply](runtime::Reply r) { reply = std::move(r); }));
    return reply;
  }

  std::filesystem::path root_;
  Journal journal_;
  std::vector<runtime::Channel> channels_;
  test_support::FakeFacilityContext app_;
  test_support::FakeWindowHost windows_;
  // journal_ is declared above, so it is constructed before backend_ binds a reference to it.
  FakeBackend backend_{journal_};
  runtime::Context context_;
  std::unique_ptr<runtime::Engine> engine_;
};

TEST_F(EngineTest, StartsTheFirstWindowInTheFirstTurnAndTheRestInTheNext) {
  struct Case {
    const char* what;
    std::vector<runtime::WindowConfig> windows;
    bool setup_fails;
    Journal expected;
  };
  // The first window is made, shown and loaded in the first turn, and the rest in the next.
  // Several windows make the first load "first of several" and the others "after first paint"; a
  // single window loads "at once". "index.html" and "/index.html" both resolve to the root path,
  // and "#settings" is appended to it. Setup runs after all windows, then Ready reaches the
  // facility before the app. A failing setup ends with code 101 and no Ready.
  const Case cases[] = {
      {"two windows",
       {window("main", "index.html"), window("settings", "#settings")},
       false,
       {"turn", "make main", "facility WindowCreated main", "app WindowCreated main", "show main",
        "load main quillvane://localhost/index.html first of several", "turn", "make settings",
        "facility WindowCreated settings", "app WindowCreated settings", "show settings",
        "load settings quillvane://localhost/#settings after first paint", "setup", "facility Ready", "app Ready"}},
      {"one window",
       {window("main", "/index.html")},
       false,
       {"turn", "make main", "facility WindowCreated main", "app WindowCreated main", "show main",
        "load main quillvane://localhost/index.html at once", "turn", "setup", "facility Ready", "app Ready"}},
      {"a failing setup",
       {window("main", "index.html")},
       true,
       {"turn", "make main", "facility WindowCreated main", "app WindowCreated main", "show main",
        "load main quillvane://localhost/index.html at once", "turn", "setup", "end 101"}},
  };
  for (const Case& c : cases) {
    journal_.clear();
    context_.app.windows = c.windows;
    runtime::Engine& engine = make_engine();
    // The lambda holds `c` by reference, and each engine runs within its own loop pass.
    engine.set_setup([&]() -> runtime::Result<void> {
      journal_.push_back("setup");
      if (c.setup_fails) return runtime::make_error("no tray");
      return runtime::success();
    });
    engine.run();
    EXPECT_EQ(journal_, c.expected) << c.what;
  }
}

TEST_F(EngineTest, ExitsOnceInOrderAndEndsAtOnceWithoutRunEvents) {
  runtime::Engine& engine = started_engine();
  // ExitRequested and then Exit reach the facility before the app, followed by the end. The second
  // request adds nothing.
  engine.request_exit(3);
  engine.request_exit(4);  // already exiting
  EXPECT_EQ(journal_, (Journal{"facility ExitRequested 3", "app ExitRequested 3", "facility Exit 3", "app Exit 3",
                               "end 3"}));

  journal_.clear();
  // Ends with no run events, even after an exit has already ended.
  engine.exit_at_once(5);
  EXPECT_EQ(journal_, Journal{"end 5"});

  // From a worker, both wait for the UI thread.
  journal_.clear();
  runtime::Engine& fresh = make_engine();
  // Both calls made on another thread are only posted. Nothing is journaled until the next turn
  // runs them in posting order, and "end 7" follows because the fake does not stop.
  std::thread([&] {
    fresh.request_exit(6);
    fresh.exit_at_once(7);
  }).join();
  EXPECT_TRUE(journal_.empty());
  backend_.run_posted();
  EXPECT_EQ(journal_, (Journal{"turn", "facility ExitRequested 6", "app ExitRequested 6", "facility Exit 6",
                               "app Exit 6", "end 6", "end 7"}));
}

TEST_F(EngineTest, ANewDocumentForgetsThePagesListenersAndChannels) {
  runtime::Engine& engine = started_engine();
  // The listener records handler 7 for "ping" in "main"; channel id 1 comes from the marker.
  ASSERT_TRUE(send(R"({"cmd":"plugin:event|listen","args":{"event":"ping","target":{"kind":"Any"},"handler":7}})").ok);
  ASSERT_TRUE(send(R"({"cmd":"plugin:demo|open","args":{"onMessage":"__CHANNEL__:1"}})").ok);
  const runtime::Channel old_channel = channels_.back();
  engine.router().emit("ping", 1, std::nullopt);
  old_channel.send("before");
  // Events reach the page through the window host and channel messages through the backend, so
  // each path is counted on its own side.
  EXPECT_EQ(windows_.requests.size(), 1u);
  EXPECT_EQ(journal_, Journal{R"(channel main 1 0 "before")"});
  EXPECT_EQ(engine.generation("main"), 0u);

  journal_.clear();
  // A commit tells the backend to forget the page and raises that label's generation alone. A
  // label with no window has no generation.
  engine.document_committed("main");
  EXPECT_EQ(journal_, Journal{"forget main"});
  EXPECT_EQ(engine.generation("main"), 1u);
  EXPECT_EQ(engine.generation("settings"), 0u);
  EXPECT_FALSE(engine.generation("nowhere").has_value());

  // The old document's listener hears nothing, its channel carries nothing
  // and holds nothing back.
  journal_.clear();
  engine.router().emit("ping", 2, std::nullopt);
  old_channel.send("after");
  EXPECT_EQ(windows_.requests.size(), 1u);
  EXPECT_TRUE(journal_.empty());
  backend_.held.clear();
  // Once the fake drops the delivery it held for "before", the old channel counts nothing in
  // flight; "after" added none.
  EXPECT_EQ(old_channel.in_flight(), 0u);

  // The new document's own channel does carry.
  ASSERT_TRUE(send(R"({"cmd":"plugin:demo|open","args":{"onMessage":"__CHANNEL__:1"}})").ok);
  channels_.back().send("new");
  EXPECT_EQ(journal_, Journal{R"(channel main 1 0 "new")"});
  EXPECT_EQ(channels_.back().in_flight(), 1u);
}

TEST_F(EngineTest, CloseIsARunEventAHandlerMayPrevent) {
  runtime::Engine& engine = started_engine();
  // The return value tells whether the close goes ahead. "main" is prevented by the app handler,
  // "settings" is not, and both reach the facility, then the app.
  EXPECT_FALSE(engine.close_requested("main"));
  EXPECT_TRUE(engine.close_requested("settings"));
  EXPECT_EQ(journal_, (Journal{"facility CloseRequested main", "app CloseRequested main",
                               "facility CloseRequested settings", "app CloseRequested settings"}));
}

TEST_F(EngineTest, AMoveCountsOnlyAfterTheFirstKnownPosition) {
  runtime::Engine& engine = started_engine();
  // The first position only records. An unchanged position is no move, so only (5,0) and (5,-3)
  // count. "settings" gets its first known position, and an unknown label is ignored.
  const runtime::PhysicalPosition positions[] = {{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, -3}};
  for (const auto& position : positions) engine.window_positioned("main", position);
  engine.window_positioned("settings", {9, 9});
  engine.window_positioned("nowhere", {1, 1});
  EXPECT_EQ(journal_, (Journal{"facility WindowMoved main", "app WindowMoved main", "facility WindowMoved main",
                               "app WindowMoved main"}));
}

}  // namespace

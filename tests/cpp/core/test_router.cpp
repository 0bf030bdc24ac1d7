// The portable router without a display: who may call what, in which order
// calls are refused, the runtime's own commands, events to the pages and the
// facilities' start-up and run events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/acl.hpp"
#include "runtime/arguments.hpp"
#include "runtime/bridge_codec.hpp"
#include "runtime/router.hpp"
#include "support/fake_facility_context.hpp"
#include "support/fake_window_host.hpp"

namespace {

using runtime::Json;
using runtime::Reply;

constexpr const char* kPage = "quillvane://localhost/";

// A facility with two commands: `echo` replies with its arguments and the
// number of scope entries it was given, `strict` needs a boolean `value`.
class DemoFacility final : public runtime::Facility {
 public:
  std::string_view name() const override { return "demo"; }
  bool has_command(std::string_view command) const override { return command == "echo" || command == "strict"; }
  Json page_values() const override { return Json{{"answer", 42}}; }

 protected:
  void handle(std::string_view command, runtime::Invocation invocation) override {
    if (command == "echo") {
      return invocation.responder.resolve(Json{{"args", invocation.args()}, {"scope", invocation.scope.allow.size()}});
    }
    auto value = runtime::Arguments(invocation, command).boolean("value");
    if (!value) return invocation.responder.reject(value.error().message);
    invocation.responder.resolve(*value);
  }
};

// Records its start-up and the run events it hears in a shared journal.
class JournalFacility final : public runtime::Facility {
 public:
  JournalFacility(std::string name, std::vector<std::string>& journal, bool fails = false)
      : name_(std::move(name)), journal_(journal), fails_(fails) {}
  std::string_view name() const override { return name_; }
  runtime::Result<void> init(runtime::FacilityContext&, const Json& config) override {
    journal_.push_back("init " + name_ + " " + config.dump());
    if (fails_) return runtime::make_error("boom");
    return runtime::success();
  }
  void on_run_event(runtime::FacilityContext&, const runtime::RunEvent& event) override {
    journal_.push_back(name_ + " " + event.label);
  }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  bool fails_;
};

std::shared_ptr<const runtime::AccessList> demo_access_list() {
  runtime::AccessList::GrantMap allowed;
  auto grant = [&](const std::string& key, const std::vector<std::string>& windows, std::optional<std::uint64_t> scope) {
    allowed[key].push_back(*runtime::CommandGrant::make(windows, windows, runtime::GrantOrigin::local(), scope));
  };
  for (const char* key : {"plugin:demo|strict", "plugin:demo|gone", "plugin:nobody|x", "plugin:app|name",
                          "plugin:app|runtime_version", "plugin:event|listen", "plugin:event|emit",
                          "plugin:window|outer_size"}) {
    grant(key, {"main"}, std::nullopt);
  }
  grant("plugin:demo|echo", {"main"}, 1);
  std::map<std::uint64_t, runtime::AccessScope> scopes;
  scopes[1].allow = {Json{{"path", "$APPCONFIG/*"}}};
  return std::make_shared<const runtime::AccessList>(std::move(allowed), runtime::AccessList::GrantMap{},
                                                     std::move(scopes),
                                                     std::map<std::string, runtime::AccessScope, std::less<>>{});
}

class RouterTest : public testing::Test {
 protected:
  RouterTest()
      : root_(std::filesystem::temp_directory_path() / ("router-" + std::to_string(::getpid()))), app_(root_) {
    app_.window_host = &windows_;
    context_.scheme = "quillvane";
    context_.runtime_version = "9.9.9";
    context_.package.name = "Demo";
    context_.package.version = *runtime::SemVer::parse("1.2.3");
    context_.access_list = demo_access_list();
  }

  runtime::Router& make_router(std::vector<std::unique_ptr<runtime::Facility>> facilities = {}) {
    if (facilities.empty()) facilities.push_back(std::make_unique<DemoFacility>());
    router_ = std::make_unique<runtime::Router>(context_, app_, std::move(facilities), [](runtime::Invocation& call) {
      if (call.command != "app_cmd") return false;
      call.responder.resolve("app");
      return true;
    });
    return *router_;
  }

  // Posts one message as a page would and returns the reply it gets.
  Reply send(const std::string& message, const std::string& window = "main", const std::string& page = kPage) {
    Reply reply{false, nullptr, "no reply"};
    router_->receive(runtime::Caller{window, window, page}, message,
                     runtime::Responder([&reply](Reply r) { reply = std::move(r); }),
                     [](const Json&) -> runtime::Result<runtime::Channel> { return runtime::make_error("no channel"); });
    return reply;
  }

  std::filesystem::path root_;
  test_support::FakeFacilityContext app_;
  test_support::FakeWindowHost windows_;
  runtime::Context context_;
  std::unique_ptr<runtime::Router> router_;
};

TEST_F(RouterTest, RefusesInOrderOriginUnknownCommandAccessListArguments) {
  make_router();
  struct Case {
    const char* what;
    const char* window;
    const char* page;
    const char* message;
    const char* error;  // null: answered
  };
  const Case cases[] = {
      {"a foreign page, even for a granted call", "main", "https://evil.example/", R"({"cmd":"plugin:demo|echo"})",
       "this page may not call the application"},
      {"a look-alike origin, before the message is read", "main", "quillvane://localhost.evil/", "not json",
       "this page may not call the application"},
      {"an undecodable message", "main", kPage, R"({"cmd":1})", "IPC message without a command name"},
      {"an unknown application command", "main", kPage, R"({"cmd":"nope"})", "Command nope not found"},
      {"an application command", "main", kPage, R"({"cmd":"app_cmd","args":{"x":1}})", nullptr},
      {"a window without a grant", "settings", kPage, R"({"cmd":"plugin:demo|echo"})",
       "Command plugin:demo|echo not allowed by ACL"},
      {"an unknown command nobody granted", "main", kPage, R"({"cmd":"plugin:demo|missing"})",
       "Command plugin:demo|missing not allowed by ACL"},
      {"bad arguments without a grant", "settings", kPage, R"({"cmd":"plugin:demo|strict","args":{}})",
       "Command plugin:demo|strict not allowed by ACL"},
      {"a granted command the facility lacks", "main", kPage, R"({"cmd":"plugin:demo|gone"})",
       "Command plugin:demo|gone not found"},
      {"a granted command of no facility", "main", kPage, R"({"cmd":"plugin:nobody|x"})",
       "Command plugin:nobody|x not found"},
      {"bad arguments last", "main", kPage, R"({"cmd":"plugin:demo|strict","args":{}})",
       "invalid args `value` for command `strict`: command strict missing required key value"},
      {"a granted call with good arguments", "main", kPage, R"({"cmd":"plugin:demo|strict","args":{"value":true}})",
       nullptr},
  };
  for (const Case& c : cases) {
    const Reply reply = send(c.message, c.window, c.page);
    if (c.error == nullptr) {
      EXPECT_TRUE(reply.ok) << c.what << ": " << reply.error;
    } else {
      EXPECT_FALSE(reply.ok) << c.what;
      EXPECT_EQ(reply.error, c.error) << c.what;
    }
  }
}

TEST_F(RouterTest, HandsFacilitiesTheScopeOfTheirGrants) {
  make_router();
  const Reply reply = send(R"({"cmd":"plugin:demo|echo","args":{"a":[1]}})");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, (Json{{"args", {{"a", {1}}}}, {"scope", 1}}));
  EXPECT_TRUE(router_->answers("plugin:demo|echo"));
  EXPECT_TRUE(router_->answers("plugin:window|set_size"));
  for (const char* key : {"plugin:demo|gone", "plugin:window|maximize", "plugin:nobody|x", "plugin:demo", "app_cmd"}) {
    EXPECT_FALSE(router_->answers(key)) << key;
  }
}

TEST_F(RouterTest, RuntimeCommandsAnswerFromTheContextAndTheWindows) {
  make_router();
  EXPECT_EQ(send(R"({"cmd":"plugin:app|name"})").value, "Demo");
  EXPECT_EQ(send(R"({"cmd":"plugin:app|runtime_version"})").value, "9.9.9");
  EXPECT_EQ(send(R"({"cmd":"plugin:window|outer_size","args":{"label":"main"}})").value,
            (Json{{"width", 420}, {"height", 600}}));
  EXPECT_EQ(send(R"({"cmd":"plugin:window|outer_size","args":{"label":"gone"}})").error, "window not found");
}

TEST_F(RouterTest, EventsReachTheListeningPagesThroughTheWindowLayer) {
  make_router();
  const Reply listened = send(R"({"cmd":"plugin:event|listen","args":{"event":"ping","target":{"kind":"Any"},"handler":7}})");
  ASSERT_TRUE(listened.ok) << listened.error;
  ASSERT_TRUE(send(R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})").ok);
  const Json delivered = {{"event", "ping"}, {"id", listened.value}, {"payload", {{"n", 1}}}};
  ASSERT_EQ(windows_.requests.size(), 1u);
  EXPECT_EQ(windows_.requests[0], "event main 7 " + delivered.dump());

  // A new document in the page drops its listeners.
  router_->forget_page("main");
  router_->emit("ping", nullptr, std::nullopt);
  EXPECT_EQ(windows_.requests.size(), 1u);

  for (const char* bad : {R"({"event":"ping","handler":-1})", R"({"event":7,"handler":1})",
                          R"({"event":"ping","handler":1,"target":{"kind":"AnyLabel","label":5}})",
                          R"({"event":"ping","handler":1,"target":{"kind":3}})"}) {
    const Reply refused = send(std::string(R"({"cmd":"plugin:event|listen","args":)") + bad + "}");
    EXPECT_FALSE(refused.ok) << bad;
    EXPECT_TRUE(refused.error.starts_with("invalid args `")) << refused.error;
  }
}

TEST_F(RouterTest, FacilitiesStartInOrderAndHearRunEventsBeforeTheApplication) {
  std::vector<std::string> journal;
  context_.facility_settings = {{"b", {{"key", 1}}}};
  std::vector<std::unique_ptr<runtime::Facility>> facilities;
  facilities.push_back(std::make_unique<JournalFacility>("a", journal));
  facilities.push_back(std::make_unique<JournalFacility>("b", journal));
  make_router(std::move(facilities));
  ASSERT_TRUE(router_->init_facilities().ok());
  router_->set_run_event_handler([&](const runtime::RunEvent& event) { journal.push_back("app " + event.label); });
  router_->dispatch_run_event(runtime::RunEvent{runtime::RunEventKind::WindowCreated, "main"});
  EXPECT_EQ(journal, (std::vector<std::string>{"init a null", R"(init b {"key":1})", "a main", "b main", "app main"}));

  journal.clear();
  std::vector<std::unique_ptr<runtime::Facility>> failing;
  failing.push_back(std::make_unique<JournalFacility>("a", journal, true));
  failing.push_back(std::make_unique<JournalFacility>("c", journal));
  make_router(std::move(failing));
  const auto failed = router_->init_facilities();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "failed to initialize plugin `a`: boom");
  EXPECT_EQ(journal, std::vector<std::string>{"init a null"});
}

TEST_F(RouterTest, PagesLearnTheirLabelAndWhatFacilitiesLendThem) {
  make_router();
  EXPECT_EQ(router_->page_config("settings"), (Json{{"label", "settings"}, {"demo", {{"answer", 42}}}}));
}

}  // namespace

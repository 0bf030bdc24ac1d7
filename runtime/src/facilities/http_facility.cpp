/*
 * Serves the page's fetch commands. `fetch` turns a client configuration into a prepared request
 * stored under a rid. `fetch_send` takes that request out and hands it to the HTTP client; the
 * client's callback stores the body under a second rid and answers with status, headers and URL.
 * `fetch_read_body` hands that body over, and `fetch_cancel` works on either kind of rid. All
 * request state lives in one shared FetchResources keyed by the caller's window label, so a window
 * only reaches its own rids. `init` must create the client before commands run, which is what
 * `initialised` reports.
 */
#include "http_client.hpp"
#include "http_request.hpp"
#include "http_resources.hpp"
#include "http_status.hpp"
#include "runtime/command_table.hpp"
#include "runtime/facilities/http.hpp"
#include "runtime/facility_context.hpp"

namespace runtime {

namespace {

using namespace runtime::http;

// Builds the answer to `fetch_send`. Headers become [name, value] pairs in response order, so a
// repeated name stays as separate pairs. statusText is the standard phrase, or empty for a code
// that has none. rid names the stored body that `fetch_read_body` later takes.
Json head_json(const ResponseData& response, std::uint32_t rid) {
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", response.status},
              {"statusText", std::string(standard_reason_phrase(static_cast<int>(response.status)))},
              {"headers", std::move(headers)},
              {"url", response.url},
              {"rid", rid}};
}

class HttpFacility final : public CommandTableFacility<HttpFacility> {
 public:
  // The resource table is held through a shared_ptr so that each send callback can keep its own
  // reference to it while an exchange is still running on the transfer thread.
  HttpFacility(std::filesystem::path extra_ca_file, std::chrono::milliseconds request_timeout)
      : extra_ca_file_(std::move(extra_ca_file)),
        request_timeout_(request_timeout),
        resources_(std::make_shared<FetchResources>()) {}

  std::string_view name() const override { return "http"; }

  // Fails, leaving client_ null, when the client cannot be created with the extra CA file. The
  // user agent from the app's branding applies only to requests whose headers set none.
  Result<void> init(FacilityContext& context, const Json&) override {
    auto client = HttpClient::create(extra_ca_file_);
    if (!client) return client.error();
    client_ = std::move(*client);
    user_agent_ = context.app_info().branding.user_agent("http");
    return success();
  }

 protected:
  bool initialised() const override { return client_ != nullptr; }

 private:
  // Reads `rid` as an unsigned 32-bit id, failing with the "expected a resource id" text;
  // IfAbsent::WrongType decides how a missing rid is reported.
  static Result<std::uint32_t> rid_of(const Arguments& args) {
    return args.u32("rid", "expected a resource id", Arguments::IfAbsent::WrongType);
  }

  // Scheme, scope and header checks all happen in prepare_request. The facility's own timeout then
  // replaces the request's default. The page gets back the rid of the stored request, and nothing
  // is sent yet; a data: URL is stored the same way, with its local_response already filled in.
  void fetch(const Arguments& args, const Invocation& invocation) {
    auto request = prepare_request(args.value_or_null("clientConfig"), invocation.scope, user_agent_);
    if (!request) return invocation.responder.reject(request.error().message);
    request->timeout = request_timeout_;
    invocation.responder.resolve(resources_->add_request(invocation.caller.window_label, std::move(*request)));
  }

  // begin_send moves the request out and leaves an in-flight entry whose Cancellation is shared
  // with the client, so `fetch_cancel` on the same rid can reach the running exchange. The
  // callback captures copies of the table pointer, window label, rid and responder because it runs
  // later on another thread.
  void fetch_send(const Arguments& args, const Invocation& invocation) {
    auto rid = rid_of(args);
    if (!rid) return invocation.responder.reject(rid.error().message);
    auto sending = resources_->begin_send(invocation.caller.window_label, *rid);
    if (!sending) return invocation.responder.reject(sending.error().message);
    // The exchange runs on the client's own transfer thread; this answers
    // when it ends.
    client_->send(std::move(sending->request), sending->cancellation,
                  [resources = resources_, window = invocation.caller.window_label, rid = *rid,
                   responder = invocation.responder](Result<ResponseData> response) {
                    // The in-flight entry is dropped so a failed exchange leaves no rid behind;
                    // the page sees the client's error text.
                    if (!response) {
                      resources->abandon_send(window, rid);
                      return responder.reject(response.error().message);
                    }
                    // finish_send swaps the request rid for a new body rid. It fails with "Request
                    // canceled" when a cancel came during the exchange, and the received body is
                    // then discarded.
                    auto response_rid = resources->finish_send(window, rid, std::move(response->body));
                    if (!response_rid) return responder.reject(response_rid.error().message);
                    responder.resolve(head_json(*response, *response_rid));
                  });
  }

  // A body can be read only once: take_body removes it, so a second call with the same rid fails
  // as not found.
  void fetch_read_body(const Arguments& args, const Invocation& invocation) {
    auto rid = rid_of(args);
    if (!rid) return invocation.responder.reject(rid.error().message);
    auto body = resources_->take_body(invocation.caller.window_label, *rid);
    if (!body) return invocation.responder.reject(body.error().message);
    invocation.responder.resolve(bytes_to_array(*body));
  }

  // Resolves with null whether the rid named a prepared request, a running one or a stored body;
  // FetchResources::cancel decides what happens in each case.
  void fetch_cancel(const Arguments& args, const Invocation& invocation) {
    auto rid = rid_of(args);
    if (!rid) return invocation.responder.reject(rid.error().message);
    auto cancelled = resources_->cancel(invocation.caller.window_label, *rid);
    if (!cancelled) return invocation.responder.reject(cancelled.error().message);
    invocation.responder.resolve(nullptr);
  }

  friend class CommandTableFacility<HttpFacility>;
  // The command names the page calls, each bound to its handler; CommandTableFacility is a friend
  // so that it can read this private table.
  static constexpr Command kCommands[] = {
      {"fetch", &HttpFacility::fetch},
      {"fetch_send", &HttpFacility::fetch_send},
      {"fetch_read_body", &HttpFacility::fetch_read_body},
      {"fetch_cancel", &HttpFacility::fetch_cancel},
  };

  std::filesystem::path extra_ca_file_;
  std::chrono::milliseconds request_timeout_;
  std::string user_agent_;  // of requests whose page sets none
  std::shared_ptr<FetchResources> resources_;
  // Null until init succeeds, which is what `initialised` tests.
  std::unique_ptr<const HttpClient> client_;
};

}  // namespace

std::unique_ptr<Facility> make_http_facility(std::filesystem::path extra_ca_file,
                                            std::chrono::milliseconds request_timeout) {
  return std::make_unique<HttpFacility>(std::move(extra_ca_file), request_timeout);
}

}  // namespace runtime

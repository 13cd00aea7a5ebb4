// The service's shared answers over real HTTP on loopback: tokens and
// scopes, the errors handlers raise, the body limit, the rate limit, the
// actor on the audit trail, the statistics and the graceful stop.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "api_test_support.h"
#include "core/api/request_stats.h"
#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/transaction_guard.h"

namespace steelyard::api::testing {
namespace {

using Id = mainconsts::Id;

// Answers the caller's name: proves the handler ran, and for whom.
void addWhoAmI(Service& s, const std::string& pattern, unsigned scope) {
  // The handler writes caller.name as the body, so a 200 proves both that the handler ran and
  // which token it was run for.
  s.add("GET", pattern, scope, [](const httplib::Request&, httplib::Response& res, const Caller& caller) {
    res.set_content(caller.name, "text/plain");
  });
}

class ServiceTest : public ServiceFixture {};

TEST_F(ServiceTest, EveryRouteButTheOpenOnesWantsATokenWithItsScopes) {
  const std::string reader = token("reader", "plu:read");
  const std::string writer = token("writer", "plu:write");
  const std::string both = token("both", "plu:write,jobs:write");
  // This token holds every scope but is revoked before the start, so revocation wins over any
  // scope.
  const std::string gone = token("gone", "plu:read,sales:read,jobs:write,fleet:read,plu:write");
  revokeToken(database_.mainConnection(), "gone");
  start([](Service& s) {
    addWhoAmI(s, "/api/v1/read", kPluRead);
    addWhoAmI(s, "/api/v1/any", kNoScope);
    addWhoAmI(s, "/api/v1/write-and-run", kPluWrite | kJobsWrite);
  });
  struct Case {
    std::string path;
    std::string authorization;  // empty: none
    int status;
    std::string error;  // the answer's text; for 200 the caller's name
  };
  // Basic auth counts as a missing token rather than an invalid one; a well-formed token of zeros,
  // a real token cut short by one character and a revoked token are all invalid; the scheme name
  // is matched case-insensitively; a missing scope answers 403 naming the caller and the first
  // scope lacking.
  const std::vector<Case> cases{
      {"/api/v1/read", "", 401, catalogText(Id::err_api_token_missing)},
      {"/api/v1/read", "Basic cmVhZGVyOng=", 401, catalogText(Id::err_api_token_missing)},
      {"/api/v1/read", "Bearer sy_" + std::string(64, '0'), 401, catalogText(Id::err_api_token_invalid)},
      {"/api/v1/read", "Bearer " + reader.substr(0, reader.size() - 1), 401,
       catalogText(Id::err_api_token_invalid)},
      {"/api/v1/read", "Bearer " + gone, 401, catalogText(Id::err_api_token_invalid)},
      {"/api/v1/read", "Bearer " + reader, 200, "reader"},
      {"/api/v1/read", "bearer " + reader, 200, "reader"},
      {"/api/v1/read", "Bearer " + writer, 403,
       Exception::formatCatalog(Id::err_api_scope_missing, "writer", "plu:read")},
      {"/api/v1/any", "Bearer " + writer, 200, "writer"},
      {"/api/v1/write-and-run", "Bearer " + writer, 403,
       Exception::formatCatalog(Id::err_api_scope_missing, "writer", "jobs:write")},
      {"/api/v1/write-and-run", "Bearer " + both, 200, "both"},
      // An unknown path tells nothing to a caller without a token.
      {"/api/v1/nothing-here", "", 401, catalogText(Id::err_api_token_missing)},
      {"/api/v1/nothing-here", "Bearer " + reader, 404,
       Exception::formatCatalog(Id::err_api_not_found, "GET", "/api/v1/nothing-here")},
      // The open document needs none.
      {"/api/v1/openapi.json", "", 200, ""},
  };
  // A single client is reused for every case.
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path + " with \"" + k.authorization + "\"");
    httplib::Headers headers;
    if (!k.authorization.empty()) headers.emplace("Authorization", k.authorization);
    const auto r = c.Get(k.path.c_str(), headers);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, k.status) << r->body;
    // Only the open document has an empty expected text, so its body is left unchecked here and
    // parsed after the loop.
    if (k.status == 200 && !k.error.empty()) {
      EXPECT_EQ(r->body, k.error);
    } else if (k.status != 200) {
      // Every non-200 answer carries a JSON error body, which errorOf reads.
      EXPECT_EQ(errorOf(r).error, k.error);
    }
    // Each 401 must carry a WWW-Authenticate header naming the Bearer scheme.
    if (k.status == 401) {
      EXPECT_TRUE(r->get_header_value("WWW-Authenticate").starts_with("Bearer"));
    }
  }
  const auto document = nlohmann::json::parse(c.Get("/api/v1/openapi.json")->body);
  EXPECT_EQ(document["openapi"].get<std::string>().substr(0, 2), "3.");
  // The document lists its own route as "/openapi.json", a path relative to the /api/v1 prefix.
  EXPECT_TRUE(document["paths"].contains("/openapi.json"));
}

TEST_F(ServiceTest, AHandlersFailureIsAnsweredAsJsonWithTheStatusItsKindCalls) {
  const std::string t = token("erp", "plu:write");
  start([](Service& s) {
    s.add("POST", R"(/api/v1/fail/(\w+))", kPluWrite,
          [](const httplib::Request& req, httplib::Response& res, const Caller&) {
            // The body is parsed before the branch on how, so every malformed body, even on the
            // "ok" path, fails here and answers 400.
            const auto body = nlohmann::json::parse(req.body);  // raises on malformed JSON
            const std::string how = req.matches[1];
            // An HttpError brings its own status and field to the answer: 409 with field PLUNO.
            if (how == "http") throw HttpError(409, "taken", "PLUNO");
            // A catalog Exception answers 422, but with {"name": 5} get<std::string> throws a JSON
            // type error first, and that answers 400.
            if (how == "value")
              throw Exception::fromCatalog(Id::err_api_token_not_found, body["name"].get<std::string>());
            // Any other exception answers 500, its message wrapped in the internal-error catalog
            // text.
            if (how == "other") throw std::runtime_error("disk on fire");
            res.set_content(body.dump(), "application/json");
          });
  });
  struct Case {
    std::string how, body;
    int status;
    std::string error, field;
  };
  const std::vector<Case> cases{
      {"http", "{}", 409, "taken", "PLUNO"},
      {"value", R"({"name": "x"})", 422, Exception::formatCatalog(Id::err_api_token_not_found, "x"), ""},
      {"value", R"({"name": 5})", 400, "", ""},  // a wrong JSON type is the document's fault
      {"other", "{}", 500, Exception::formatCatalog(Id::err_api_internal, "disk on fire"), ""},
      {"ok", "[1, 2", 400, "", ""},
      {"ok", "", 400, "", ""},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how + " " + k.body);
    const auto answer =
        errorOf(c.Post(("/api/v1/fail/" + k.how).c_str(), bearer(t), k.body, "application/json"));
    EXPECT_EQ(answer.status, k.status) << answer.error;
    if (k.status == 400) {
      // Formatting with an empty detail gives the fixed head of the text; only that prefix is
      // compared, because what follows depends on the parser's message.
      const std::string head = Exception::formatCatalog(Id::err_api_malformed_json, "");
      EXPECT_EQ(answer.error.substr(0, head.size()), head);
    } else {
      EXPECT_EQ(answer.error, k.error);
    }
    EXPECT_EQ(answer.field, k.field);
  }
  // A non-ASCII value goes through parse and dump and must come back as the same UTF-8.
  const auto r = c.Post("/api/v1/fail/ok", bearer(t), R"({"a": "价"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(nlohmann::json::parse(r->body)["a"], "价");
}

TEST_F(ServiceTest, ABodyOverTheLimitIsRefusedWith413WhetherItsLengthIsAnnouncedOrNot) {
  // One megabyte here is 1 << 20 = 1048576 bytes, the kLimit used below.
  setOption("Api.MaxBodyMegabytes", "1");
  const std::string t = token("erp", "plu:write");
  // The counter is atomic because handlers run on the server's threads while the test reads it.
  std::atomic<int> handled = 0;
  start([&](Service& s) {
    s.add("PUT", "/api/v1/sink", kPluWrite,
          [&](const httplib::Request& req, httplib::Response& res, const Caller&) {
            ++handled;
            res.set_content(std::to_string(req.body.size()), "text/plain");
          });
  });
  constexpr std::size_t kLimit = 1 << 20;
  const std::string over = Exception::formatCatalog(Id::err_api_body_too_large, kLimit);
  auto c = client();

  // A body of exactly kLimit bytes is accepted, so the limit is inclusive.
  const auto atLimit = c.Put("/api/v1/sink", bearer(t), std::string(kLimit, 'x'), "text/plain");
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(atLimit->status, 200);
  EXPECT_EQ(atLimit->body, std::to_string(kLimit));

  // With the length announced, one byte over the limit is refused with 413 before the handler
  // runs.
  const auto announced =
      errorOf(c.Put("/api/v1/sink", bearer(t), std::string(kLimit + 1, 'x'), "text/plain"));
  EXPECT_EQ(announced.status, 413);
  EXPECT_EQ(announced.error, over);

  // Chunked: no length up front, refused once the body grows past the limit.
  auto chunked = client();
  // Pieces of 65536 bytes: the 17th piece takes the body past 1048576, while the provider would
  // keep writing until the offset exceeds 2097152, 33 pieces in all, so the refusal must come
  // mid-stream.
  const std::string piece(64 * 1024, 'y');
  const auto streamed = errorOf(chunked.Put(
      "/api/v1/sink", bearer(t),
      [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset > 2 * kLimit)
          sink.done();
        else
          sink.write(piece.data(), piece.size());
        return true;
      },
      "text/plain"));
  EXPECT_EQ(streamed.status, 413);
  EXPECT_EQ(streamed.error, over);
  // Only the upload at the limit reached the handler; both oversize bodies were refused before it.
  EXPECT_EQ(handled, 1);
}

TEST_F(ServiceTest, AClientOverItsRateGets429WithRetryAfterAndOthersGoOn) {
  setOption("Api.RequestsPerSecond", "1");
  setOption("Api.Burst", "3");
  const std::string flooder = token("flooder", "plu:read");
  const std::string other = token("other", "plu:read");
  start([](Service& s) { addWhoAmI(s, "/api/v1/read", kPluRead); });
  auto c = client();
  std::vector<int> statuses;
  // Burst 3 lets three requests through and refuses the fourth; this assumes the loop finishes
  // well within the one second a token takes to refill at 1 per second.
  for (int i = 0; i < 4; ++i) statuses.push_back(c.Get("/api/v1/read", bearer(flooder))->status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429}));
  const auto refused = c.Get("/api/v1/read", bearer(flooder));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  // At 1 request per second, the next token is one second away, so Retry-After is "1".
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  EXPECT_EQ(errorOf(refused).error, Exception::formatCatalog(Id::err_api_too_many_requests, 1));
  // Buckets are kept per client, so another token's requests still pass while the flooder is
  // refused.
  EXPECT_EQ(c.Get("/api/v1/read", bearer(other))->status, 200);
  // Without a valid token the address is the client: its guesses are bounded too.
  statuses.clear();
  // An invalid token is bucketed by address; the first three guesses each get 401, and the fourth
  // gets 429 instead of another answer to the guess.
  for (int i = 0; i < 4; ++i) statuses.push_back(c.Get("/api/v1/read", bearer("sy_guess"))->status);
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 429}));
}

TEST_F(ServiceTest, AChangeAHandlerMakesIsOnTheTrailUnderTheTokensName) {
  const std::string t = token("erp-prices", "plu:write");
  start([](Service& s) {
    // The handler captures the service context by reference and takes its connection per request.
    ServiceContext& ctx = s.context();
    s.add("POST", "/api/v1/note", kPluWrite,
          [&ctx](const httplib::Request&, httplib::Response& res, const Caller&) {
            store::Connection& c = ctx.connection();
            store::TransactionGuard tx(c);
            // The audit record names no user; USERNAME and PROGRAM on the row come from the
            // service, which acts under the token's name.
            store::recordAudit(c, {.kind = store::AuditKind::Settings, .subject = "note", .action = "set"});
            tx.commit();
            res.status = 204;
          });
  });
  ASSERT_EQ(client().Post("/api/v1/note", bearer(t), "", "text/plain")->status, 204);
  // The two newest rows, newest first: the handler's note, then the addition of the token made by
  // token() before the start.
  SQLite::Statement q(database_.mainConnection().db(),
                      "select USERNAME, PROGRAM, SUBJECT from SY_AUDIT order by ID desc limit 2");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "erp-prices");
  EXPECT_EQ(q.getColumn(1).getString(), "api");
  EXPECT_EQ(q.getColumn(2).getString(), "note");
  // Adding the token is on the trail too, under the station's own actor.
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(2).getString(), "api token erp-prices");
  // Adding the token is not recorded under the "api" program, unlike the handler's change.
  EXPECT_NE(q.getColumn(1).getString(), "api");
}

TEST_F(ServiceTest, RequestsAreCountedByRouteAndStatusWithTheirLatencies) {
  const std::string t = token("erp", "plu:read");
  start([](Service& s) { addWhoAmI(s, R"(/api/v1/probe/(\d+))", kPluRead); });
  auto c = client();
  // probe/1 and probe/2 share one route pattern; the unmatched path is counted under route "other"
  // with 404; probe/3 without a token is counted as 401 under the matched pattern.
  for (const char* path : {"/api/v1/probe/1", "/api/v1/probe/2", "/api/v1/elsewhere"}) c.Get(path, bearer(t));
  c.Get("/api/v1/probe/3");
  // stop() first, so the last answer has been counted before the statistics are read.
  stop();  // an answer is counted once it is sent: after the client has it
  std::string text;
  service_->context().stats.writePrometheus(text);
  // Route patterns are label values, where the backslash is doubled; the +Inf bucket counts all 3
  // probe requests, whatever their status.
  for (
      const std::string line :
      {R"x(steelyard_api_requests_total{method="GET",route="/api/v1/probe/(\\d+)",status="200"} 2)x",
       R"x(steelyard_api_requests_total{method="GET",route="/api/v1/probe/(\\d+)",status="401"} 1)x",
       R"x(steelyard_api_requests_total{method="GET",route="other",status="404"} 1)x",
       R"x(steelyard_api_request_duration_seconds_bucket{method="GET",route="/api/v1/probe/(\\d+)",le="+Inf"} 3)x",
       R"x(steelyard_api_request_duration_seconds_count{method="GET",route="other"} 1)x"})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\nin\n" << text;
}

TEST_F(ServiceTest, AStopLetsTheRequestUnderWayFinishThenRunsTheStopHooks) {
  const std::string t = token("erp", "plu:read");
  std::promise<void> entered;
  std::mutex lock;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard guard(lock);
    order.push_back(std::move(what));
  };
  start([&](Service& s) {
    s.add("GET", "/api/v1/slow", kPluRead,
          [&](const httplib::Request&, httplib::Response& res, const Caller&) {
            // Tells the test the handler is running, so that stop() is called with the request in
            // flight.
            entered.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // A 100000-byte answer lets the test check the whole body arrives intact despite the
            // stop.
            res.set_content(std::string(100000, 'z'), "text/plain");
            note("answered");
          });
    // The hook captures the stopping flag by reference and reads it when it runs, not when it is
    // registered.
    const auto& stopping = s.context().stopping;
    s.onStop([&] { note(stopping ? "hook while stopping" : "hook"); });
  });
  // The slow request runs on its own thread with its own client, because Get blocks until the
  // answer arrives.
  auto slow = std::async(std::launch::async, [&] { return client().Get("/api/v1/slow", bearer(t)); });
  entered.get_future().wait();
  EXPECT_FALSE(service_->context().stopping);
  stop();
  const auto r = slow.get();
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), 100000u);
  // The handler finished before the stop hook ran, and the hook saw stopping already set.
  EXPECT_EQ(order, (std::vector<std::string>{"answered", "hook while stopping"}));
  httplib::Client late("127.0.0.1", port_);
  // Once stopped, no new connection is served; the two-second timeout bounds how long the test
  // waits to see that.
  late.set_connection_timeout(2);
  EXPECT_FALSE(late.Get("/api/v1/slow", bearer(t)));
}

}  // namespace
}  // namespace steelyard::api::testing

// The fleet's endpoints over real HTTP on loopback, against simulated
// scales: downloads as jobs followed to their end (also live, as events),
// the sales feed read page by page, the scales' state, the metrics and the
// dashboard page.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "../content/sale_test_support.h"
#include "../jobs/job_test_support.h"
#include "api_test_support.h"
#include "core/api/sales_feed.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_post.h"
#include "core/content/sale_jobs.h"
#include "core/content/sale_writer.h"
#include "core/i18n/error.h"
#include "core/link/scale_files.h"
#include "core/store/scale_table.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"

namespace steelyard::api::testing {
namespace {

using Id = mainconsts::Id;
using nlohmann::json;

class FleetTest : public ServiceFixture {
 protected:
  // The simulated scales are created once and shared by every test in the suite, so each test's
  // SetUp must undo what earlier tests left on them.
  static void SetUpTestSuite() { sims_ = std::make_unique<jobs::testing::SimScales>(jobs::testing::loopbackAddresses("127.0.39", 1, 2)); }
  static void TearDownTestSuite() { sims_.reset(); }

  void SetUp() override {
    ServiceFixture::SetUp();
    // Faults are cleared and the PLU file emptied on both scales, so counts such as 25 records are
    // not inflated by an earlier test's download.
    for (std::size_t i = 0; i < 2; ++i) {
      sims_->scale(i).setFaults({});
      sims_->scale(i).putFileImage(link::kFilePLU, {});
    }
  }

  void startFleet() {
    start();
    // The token's scopes cover starting downloads, reading the fleet and jobs, and reading the
    // sales feed.
    fleet_ = token("fleet", "jobs:write,fleet:read,sales:read");
  }

  // Scale n (1-based) at simulated scale n - 1, or at `address`.
  void addScale(int n, std::string address = {}) {
    store::ScaleRecord scale;
    scale.scaleNo = n;
    // Scale number n maps to simulated index n - 1, so scale 1 is sims_->address(0).
    scale.address = address.empty() ? sims_->address(static_cast<std::size_t>(n - 1)) : address;
    store::addScale(database_.mainConnection(), scale);
  }

  void addPlus(int count) {
    store::TXDBConfig config;
    // PLU numbers run 1..count, each priced at its own number in whole units, posted as inserts.
    for (int i = 1; i <= count; ++i) {
      content::PluRecord p = content::newPluRecord(config);
      p.PLUNO = i;
      p.PLUNAME = "PLU " + std::to_string(i);
      p.SLPRC = link::Amount::fromWhole(i);
      content::postPlu(database_.mainConnection(), folder_.configFile(), p, content::PluPost::Insert);
    }
  }

  httplib::Result get(const std::string& path) { return client().Get(path.c_str(), bearer(fleet_)); }
  json getJson(const std::string& path) {
    const auto r = get(path);
    // EXPECT rather than ASSERT, so a failed request is reported and an empty json is returned;
    // the caller then fails on the missing fields.
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : httplib::to_string(r.error()));
    return r ? json::parse(r->body) : json();
  }
  httplib::Result postDownload(const std::string& body) {
    return client().Post("/api/v1/downloads", bearer(fleet_), body, "application/json");
  }

  // Polls the run until it is no longer running.
  json awaitRun(std::int64_t id) {
    // After 60 s the last answer is returned even if the run is still going, so the caller's state
    // check fails instead of hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    json run;
    do {
      run = getJson("/api/v1/jobs/" + std::to_string(id));
      // A missing "state" also ends the wait, since the default "" is not "running".
      if (run.value("state", "") != "running") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return run;
  }

  static inline std::unique_ptr<jobs::testing::SimScales> sims_;
  std::string fleet_;
};

TEST_F(FleetTest, ADownloadRunsAsAJobUntilTheScalesHoldThePlus) {
  addScale(1);
  addScale(2);
  addPlus(25);
  startFleet();
  const auto posted = postDownload(R"({"scales": [1, 2], "mode": "all"})");
  ASSERT_TRUE(posted);
  // 202 Accepted: the body names the new job, and Location points at it.
  ASSERT_EQ(posted->status, 202) << posted->body;
  const std::int64_t id = json::parse(posted->body)["job"];
  EXPECT_EQ(posted->get_header_value("Location"), "/api/v1/jobs/" + std::to_string(id));

  const json run = awaitRun(id);
  EXPECT_EQ(run["state"], "done") << run.dump();
  ASSERT_EQ(run["scales"].size(), 2u);
  for (const json& scale : run["scales"]) {
    EXPECT_EQ(scale["state"], "done") << scale.dump();
    EXPECT_EQ(scale["percent"], 100);
  }
  // Checked on the simulator's side: each scale now holds exactly the 25 posted PLUs.
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(sims_->scale(i).recordCount(link::kFilePLU), 25u);

  // The scales now show the download; the update finds nothing new and is done too.
  const json shown = getJson("/api/v1/scales");
  for (const json& scale : shown["scales"]) EXPECT_TRUE(scale["lastDownload"].is_string()) << scale.dump();
  // "all" in place of a list selects every scale; "update" sends only what changed.
  const auto update = postDownload(R"({"scales": "all", "mode": "update"})");
  ASSERT_TRUE(update && update->status == 202);
  EXPECT_EQ(awaitRun(json::parse(update->body)["job"])["state"], "done");
  // Both runs are listed, oldest first.
  const json jobs = getJson("/api/v1/jobs")["jobs"];
  ASSERT_EQ(jobs.size(), 2u);
  // The first listed run is the first download started.
  EXPECT_EQ(jobs[0]["job"], id);
}

// jobs:write follows what it started (scales, jobs, events) without
// fleet:read; any valid token may scrape the metrics.
TEST_F(FleetTest, WhoMayStartADownloadMayFollowItAndAnyTokenMayScrapeTheMetrics) {
  addScale(1);
  startFleet();
  struct Case {
    const char* scopes;
    int scales, jobs, metrics;
  };
  // Scopes with jobs:write but no fleet:read still get the scales and jobs, while sales:read alone
  // is refused both; every token gets the metrics.
  const Case cases[] = {
      {"plu:write,sales:read,jobs:write", 200, 200, 200},
      {"fleet:read", 200, 200, 200},
      {"sales:read", 403, 403, 200},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scopes);
    // Each token gets a distinct name.
    const std::string t = token("caller" + std::to_string(++n), k.scopes);
    for (const auto& [path, status] : {std::pair{"/api/v1/scales", k.scales}, std::pair{"/api/v1/jobs", k.jobs},
                                       std::pair{"/metrics", k.metrics}}) {
      const auto r = client().Get(path, bearer(t));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, status) << path << ": " << r->body;
    }
  }
}

TEST_F(FleetTest, AScaleThatCannotBeReachedFailsTheRunAndShowsItsError) {
  addScale(1);
  addScale(2, jobs::testing::closedAddress());
  addPlus(3);
  startFleet();
  // Scale 2 is listed first, and the run keeps that order in its "scales" array.
  const auto posted = postDownload(R"({"scales": [2, 1]})");
  ASSERT_TRUE(posted && posted->status == 202);
  const json run = awaitRun(json::parse(posted->body)["job"]);
  // One unreachable scale fails the run, but scale 1 is still served to the end.
  EXPECT_EQ(run["state"], "failed");
  ASSERT_EQ(run["scales"].size(), 2u);
  EXPECT_EQ(run["scales"][0]["SCALENO"], 2);
  EXPECT_EQ(run["scales"][0]["state"], "failed");
  EXPECT_FALSE(run["scales"][0]["error"].get<std::string>().empty());
  EXPECT_EQ(run["scales"][1]["state"], "done");

  // The scales list is in scale-number order: scale 1 has no error, and scale 2 carries the run's
  // error message and no download time.
  const json scales = getJson("/api/v1/scales")["scales"];
  ASSERT_EQ(scales.size(), 2u);
  EXPECT_TRUE(scales[0]["lastError"].is_null());
  EXPECT_EQ(scales[1]["lastError"]["message"], run["scales"][0]["error"]);
  EXPECT_TRUE(scales[1]["lastDownload"].is_null());
}

// The answer is kept between polls; what the desktop's settings grid and
// another process's collections write, each on a connection of its own,
// shows at the next poll.
TEST_F(FleetTest, TheScalesAnswerFollowsWhatOtherConnectionsWrite) {
  addScale(1);
  startFleet();
  // This first poll fills the kept answer, so the next poll must notice the writes made after it.
  ASSERT_EQ(getJson("/api/v1/scales")["scales"].size(), 1u);

  // Written through the test's own connection, outside the service.
  database_.mainConnection().exec("update XBAS_SCALE set DSEC = 'Deli' where SCALENO = 1");
  const std::string closed = jobs::testing::closedAddress();
  addScale(2, closed);
  // The no-op deleter lends the fixture's database to the collection as a shared_ptr without
  // letting it delete it.
  const std::shared_ptr<store::Database> trail(&database_, [](store::Database*) {});
  for (int n : {1, 2}) {
    // Scale 1 collects from the first simulated scale and scale 2 from the closed address; only
    // the first is expected to succeed.
    content::TUploadSaleDataThread collect(n == 1 ? sims_->address(0) : closed, n, trail, jobs::JobValue{});
    collect.setTrail(trail);
    jobs::testing::runToEnd(collect, jobs::testing::fastSettings());
    EXPECT_EQ(collect.succeeded(), n == 1);
  }

  const json scales = getJson("/api/v1/scales")["scales"];
  ASSERT_EQ(scales.size(), 2u);
  EXPECT_EQ(scales[0]["DSEC"], "Deli");
  EXPECT_TRUE(scales[0]["lastCollection"].is_string()) << scales[0].dump();
  EXPECT_TRUE(scales[0]["lastError"].is_null());
  EXPECT_TRUE(scales[1]["lastCollection"].is_null());
  EXPECT_FALSE(scales[1]["lastError"]["message"].get<std::string>().empty()) << scales[1].dump();
}

// Scale 2 is added disabled, beside the enabled scale 1.
TEST_F(FleetTest, DownloadRequestsThatNameNoScaleOrModeAreRefusedNamingTheField) {
  addScale(1);
  store::ScaleRecord off;
  off.scaleNo = 2;
  off.address = sims_->address(1);
  off.enabled = false;
  store::addScale(database_.mainConnection(), off);
  startFleet();
  struct Case {
    std::string body;
    int status;
    std::string field, error;
  };
  const std::vector<Case> cases{
      {R"({"scales": [7]})", 422, "scales", Exception::formatCatalog(Id::err_store_scale_not_found, 7)},
      {R"({"scales": []})", 422, "scales", Exception::formatCatalog(Id::err_api_scales_invalid)},
      {R"({"scales": "some"})", 422, "scales", Exception::formatCatalog(Id::err_api_scales_invalid)},
      {R"({"scales": ["1"]})", 422, "scales", Exception::formatCatalog(Id::err_api_scales_invalid)},
      {R"({"mode": "all"})", 422, "scales", Exception::formatCatalog(Id::err_api_scales_invalid)},
      {R"({"scales": [1], "mode": "merge"})", 422, "mode", Exception::formatCatalog(Id::err_api_mode_invalid, "merge")},
      {R"([1, 2])", 422, "scales", Exception::formatCatalog(Id::err_api_scales_invalid)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    const ErrorAnswer e = errorOf(postDownload(k.body));
    EXPECT_EQ(e.status, k.status);
    EXPECT_EQ(e.field, k.field);
    EXPECT_EQ(e.error, k.error);
  }
  // A body that is not valid JSON is a 400, not a 422.
  EXPECT_EQ(errorOf(postDownload(R"({"scales": [1)")).status, 400);
  EXPECT_EQ(errorOf(get("/api/v1/jobs/99")).error, Exception::formatCatalog(Id::err_api_job_not_found, 99));
  // None of the refused requests may have started a run.
  EXPECT_TRUE(getJson("/api/v1/jobs")["jobs"].empty()) << "a refused request started a run";
}

TEST_F(FleetTest, EventsFollowEveryScaleOfARunToItsEnd) {
  addScale(1);
  addScale(2);
  addPlus(40);
  startFleet();
  // The stream is read until the run's end arrives; the reader then goes away.
  std::promise<std::string> ended;
  std::string received;
  std::thread reader([&] {
    httplib::Client c = client();
    c.Get("/api/v1/events", bearer(fleet_), [&](const char* data, std::size_t size) {
      received.append(data, size);
      // Chunks can split the marker, so the accumulated text is searched, not the latest chunk.
      // Returning false ends the Get once the run's end event has arrived.
      if (received.find("event: job\n") == std::string::npos) return true;
      ended.set_value(received);
      return false;
    });
  });
  // The run must not start before the stream is subscribed, or its early events would be missed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the stream is open before the run starts
  const auto posted = postDownload(R"({"scales": "all"})");
  ASSERT_TRUE(posted && posted->status == 202);
  auto end = ended.get_future();
  ASSERT_EQ(end.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  reader.join();
  const std::string stream = end.get();

  std::map<int, std::vector<json>> byScale;
  json last;
  std::uint64_t previousId = 0;
  std::istringstream lines(stream);
  // Server-sent events: "id: " values must strictly increase, and each "data: " line is JSON.
  // Lines with a SCALENO are grouped per scale, and the last data line is kept.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("id: ")) {
      const std::uint64_t id = std::stoull(line.substr(4));
      EXPECT_GT(id, previousId);
      previousId = id;
    }
    if (!line.starts_with("data: ")) continue;
    last = json::parse(line.substr(6));
    if (last.contains("SCALENO")) byScale[last["SCALENO"]].push_back(last);
  }
  // The final event carries only the job number and its end state.
  EXPECT_EQ(last, json({{"job", json::parse(posted->body)["job"]}, {"state", "done"}}));
  ASSERT_EQ(byScale.size(), 2u);
  for (const auto& [scale, events] : byScale) {
    SCOPED_TRACE(scale);
    EXPECT_EQ(events.back()["state"], "done");
    // Progress moves forward and reaches the end.
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i]["percent"], events[i - 1]["percent"]);
    // With 40 PLUs, more than two events per scale shows that progress was reported in steps.
    EXPECT_GT(events.size(), 2u);
  }
}

// A collection as the station stores it: whole transactions through its writer.
void storeSales(store::Connection& c, const std::vector<content::SaleRecord>& sales) {
  // All the sales go into one transaction, committed after the last is stored.
  store::TransactionGuard tx(c);
  content::SaleWriter writer(c);
  for (const content::SaleRecord& sale : sales) writer.store(sale);
  tx.commit();
}

content::SaleRecord saleWithLines(std::uint32_t serial, int lines) {
  using namespace content::testing;
  // The seconds field is serial % 60, so serials 1..7 get distinct times at 09:00.
  content::SaleRecord s = sale(serial, {{2026, 12, 14}, {9, 0, serial % 60}});
  // Line i sells PLU 100 + i, so the first line is PLU 101 priced 2.50, as the feed checks below
  // expect.
  for (int i = 1; i <= lines; ++i) s.items.push_back(item(i, 100 + i, money(250), money(100), money(250 * i)));
  s.payments.push_back(payment(1, 1, money(250)));
  return s;
}

TEST_F(FleetTest, TheSalesFeedHandsEveryTransactionOnceInTheOrderStored) {
  store::Connection& c = database_.mainConnection();
  std::vector<content::SaleRecord> sales;
  // serial % 3 + 1 lines: serial 1 has 2, serial 2 has 3, serial 3 has 1, and so on up to serial 7
  // with 2.
  for (std::uint32_t serial = 1; serial <= 7; ++serial) sales.push_back(saleWithLines(serial, static_cast<int>(serial % 3) + 1));
  storeSales(c, sales);
  storeSales(c, {sales[2]});  // collected again: replaces its copy, keeps its place
  startFleet();

  // Read as an ERP does: page after page from the cursor it keeps.
  std::vector<std::string> keys;
  // Cursor 0 reads from the start; with limit 3 the 7 sales come as pages of 3, 3 and 1, then an
  // empty page.
  std::int64_t cursor = 0;
  for (;;) {
    const json page = getJson("/api/v1/sales?after=" + std::to_string(cursor) + "&limit=3");
    for (const json& t : page["transactions"]) {
      keys.push_back(t["head"]["UID"]);
      EXPECT_GT(t["cursor"].get<std::int64_t>(), cursor);
      const std::uint32_t serial = t["head"]["SNO"];
      // Serial n was built as sales[n - 1].
      const content::SaleRecord& stored = sales.at(serial - 1);
      ASSERT_EQ(t["lines"].size(), stored.items.size()) << t.dump();
      EXPECT_EQ(t["lines"][0]["PLUNO"], 101);
      EXPECT_EQ(t["lines"][0]["SLPRC"], 2.5);
      EXPECT_FALSE(t["lines"][0].contains("UID"));
      ASSERT_EQ(t["payments"].size(), 1u);
      EXPECT_EQ(t["payments"][0]["PMNO"], "N1");
      EXPECT_EQ(t["head"]["VIPNAME"], "王芳");
    }
    // An empty page ends the reading, and its "next" must equal the cursor that was sent.
    if (page["transactions"].empty()) {
      EXPECT_EQ(page["next"], cursor) << "an empty page keeps the cursor";
      break;
    }
    cursor = page["next"];
  }
  std::vector<std::string> expected;
  // Keys are expected in storing order, so sale 3's second copy must not have moved it.
  for (const auto& s : sales) expected.push_back(content::saleKey(s.machineNo, s.when, s.serialNo));
  EXPECT_EQ(keys, expected);

  // The newest sale deleted and a new one collected: the new one gets a
  // number of its own, so a reader at the end finds it.
  const std::int64_t end = cursor;
  c.exec("delete from POS_HEAD where UID = '" + expected.back() + "'");
  // Sale 8 is stored after the newest sale was deleted; it must still get a cursor past end, so a
  // read after end returns exactly it.
  storeSales(c, {saleWithLines(8, 1)});
  const json after = getJson("/api/v1/sales?after=" + std::to_string(end));
  ASSERT_EQ(after["transactions"].size(), 1u);
  EXPECT_EQ(after["transactions"][0]["head"]["SNO"], 8);
  EXPECT_GT(after["next"].get<std::int64_t>(), end);
}

TEST_F(FleetTest, ASalesQueryOutsideItsRangeIsRefusedNamingTheParameter) {
  startFleet();
  struct Case {
    std::string query, field, value;
    long long min, max;
  };
  // long long to match the min and max arguments passed to the catalog message.
  const long long maxCursor = std::numeric_limits<std::int64_t>::max();
  // after must be an integer from 0 up to the int64 maximum, and limit one from 1 to
  // SalesFeed::kMaxLimit. Empty, negative, non-numeric and out-of-range values are each refused
  // with the value as given.
  const std::vector<Case> cases{
      {"after=-1", "after", "-1", 0, maxCursor},
      {"after=x", "after", "x", 0, maxCursor},
      {"after=", "after", "", 0, maxCursor},
      {"limit=0", "limit", "0", 1, SalesFeed::kMaxLimit},
      {"limit=1000001", "limit", "1000001", 1, SalesFeed::kMaxLimit},
      {"limit=5x", "limit", "5x", 1, SalesFeed::kMaxLimit},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    const ErrorAnswer e = errorOf(get("/api/v1/sales?" + k.query));
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.field, k.field);
    EXPECT_EQ(e.error, Exception::formatCatalog(Id::err_api_query_invalid, k.field, k.value, k.min, k.max));
  }
}

TEST_F(FleetTest, TextsFromAScaleThatAreNotUtf8StillMakeValidJson) {
  // A name stored as it came, with a byte that is no UTF-8 and a quote.
  store::Connection& c = database_.mainConnection();
  storeSales(c, {saleWithLines(1, 1)});
  // The name gets a double quote, a newline, the single byte 0xFF cast to text, and a CJK
  // character.
  c.exec("update POS_DETAIL set PLUNAME = 'a\"b' || char(10) || cast(x'ff' as text) || '菜'");
  startFleet();
  const json page = getJson("/api/v1/sales?after=0");
  ASSERT_EQ(page["transactions"].size(), 1u);
  // The quote and newline survive JSON escaping, and the 0xFF byte becomes U+FFFD, bytes EF BF BD.
  EXPECT_EQ(page["transactions"][0]["lines"][0]["PLUNAME"], "a\"b\n\xEF\xBF\xBD菜");
}

TEST_F(FleetTest, MetricsArePrometheusTextOfTheFleetAndTheRequests) {
  addScale(1);
  addPlus(2);
  // The two sales are stored directly, and the collected-transactions metric is expected to count
  // them.
  storeSales(database_.mainConnection(), {saleWithLines(1, 1), saleWithLines(2, 2)});
  startFleet();
  const auto posted = postDownload(R"({"scales": [1]})");
  ASSERT_TRUE(posted && posted->status == 202);
  ASSERT_EQ(awaitRun(json::parse(posted->body)["job"])["state"], "done");
  // Both paths must give the same metrics text.
  for (const std::string path : {"/metrics", "/api/v1/metrics"}) {
    SCOPED_TRACE(path);
    const auto r = get(path);
    ASSERT_TRUE(r && r->status == 200);
    EXPECT_TRUE(r->get_header_value("Content-Type").starts_with("text/plain; version=0.0.4"));
    for (const std::string line : {"steelyard_jobs_total{outcome=\"done\"} 1", "steelyard_jobs_total{outcome=\"failed\"} 0",
                                   "steelyard_transactions_collected_total 2", "steelyard_runs_running 0"})
      EXPECT_NE(r->body.find("\n" + line + "\n"), std::string::npos) << line << "\n" << r->body;
    EXPECT_NE(r->body.find("steelyard_api_requests_total{"), std::string::npos) << r->body;
  }
}

TEST_F(FleetTest, ScalesAreWatchedAndShownReachableOrNot) {
  addScale(1);
  addScale(2, jobs::testing::closedAddress());
  startFleet();
  json scales;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    scales = getJson("/api/v1/scales")["scales"];
    // Reachability starts as null until the service's watch has checked a scale; polling stops
    // once both scales have been checked, or after 30 s.
    if (!scales[0]["reachable"].is_null() && !scales[1]["reachable"].is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < end);
  ASSERT_EQ(scales.size(), 2u);
  EXPECT_EQ(scales[0]["ADDR"], sims_->address(0));
  EXPECT_EQ(scales[0]["ISVALID"], true);
  EXPECT_EQ(scales[0]["reachable"], true) << scales.dump();
  EXPECT_EQ(scales[1]["reachable"], false) << scales.dump();
}

TEST_F(FleetTest, AGracefulStopStopsTheRunsUnderWay) {
  addScale(1);
  addPlus(50);
  sims_->scale(0).setFault("delay=200");  // each reply late: the run is still going when the stop comes
  startFleet();
  const auto posted = postDownload(R"({"scales": [1]})");
  ASSERT_TRUE(posted && posted->status == 202);
  // With 50 PLUs and each reply delayed, the run is still under way after half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto began = std::chrono::steady_clock::now();
  stop();
  // The stop must end the running download rather than wait for it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  // The transfer's row says it was stopped.
  SQLite::Statement q(database_.mainConnection().db(),
                      "select ACTION from SY_AUDIT where KIND = 'transfer' order by ID desc limit 1");
  ASSERT_TRUE(q.executeStep());
  // The newest transfer row in the audit table must record the run as stopped.
  EXPECT_EQ(q.getColumn(0).getString(), "stopped");
}

TEST_F(FleetTest, TheDashboardIsOnePageWithNothingFromElsewhere) {
  startFleet();
  const auto r = client().Get("/");  // no token: the page asks for one
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r->body.find(mainconsts::text(Id::str_dash_title)), std::string::npos);
  // The page may load nothing from outside: no absolute URLs, no src or href attributes and no CSS
  // imports.
  for (const std::string outside : {"http://", "https://", "src=", "href=", "@import"})
    EXPECT_EQ(r->body.find(outside), std::string::npos) << outside;
}

}  // namespace
}  // namespace steelyard::api::testing

// The PLU and table endpoints over real HTTP on loopback, against the
// service in-process on a real database file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <thread>

#include "core/api/routes.h"
#include "core/api/rows.h"
#include "core/api/service.h"
#include "core/api/tokens.h"
#include "core/content/plu_schedule.h"
#include "core/content/plu_table.h"
#include "core/store/audit_trail.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/xdb_config.h"
#include "store/temp_folder.h"

namespace steelyard::api {
namespace {

// Port 0 makes bind() choose a free port and return it.
ServiceOptions loopbackAnyPort() {
  ServiceOptions options;
  options.port = 0;
  return options;
}

// An in-process Service on a real database file in a temp folder, with two tokens that have the
// same scopes but different names, so per-caller idempotency keys can be tested.
class PluRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order matters: the database must exist before tokens are written into it, and bind() runs
    // before the serving thread so port_ is known before any request.
    database_.CreateDatabaseIfMissing();
    writer_ = addToken(database_.mainConnection(), "erp", kPluRead | kPluWrite);
    other_ = addToken(database_.mainConnection(), "shelf", kPluRead | kPluWrite);
    service_ = std::make_unique<Service>(folder_, database_, loopbackAnyPort());
    port_ = service_->bind();
    thread_ = std::thread([this] { service_->run(); });
  }
  void TearDown() override {
    // stop() must make run() return, or join() would block teardown.
    service_->stop();
    thread_.join();
  }

  // The client is returned by value and set up with the given token; the one without arguments
  // uses the "erp" writer token.
  httplib::Client client(const std::string &token) {
    httplib::Client c("127.0.0.1", port_);
    c.set_bearer_token_auth(token);
    c.set_read_timeout(60, 0);
    return c;
  }
  httplib::Client client() { return client(writer_); }

  // A separate plain handle: sees what was committed.
  long long scalar(const std::string &sql) {
    SQLite::Database db(database_.path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
  long long rverCounter() {
    // Reads the config file from disk on each call, so it reflects the row-version counter the
    // service last saved rather than any cached copy.
    store::TXDBConfig settings;
    settings.loadFromFileOrRaise(folder_.configFile().string());
    return settings.CurrentRVer.load();
  }

  // Assumes the result holds a response; Json::parse throws on a body that is not JSON.
  static Json bodyOf(const httplib::Result &r) { return Json::parse(r->body); }

  // Declaration order is initialisation order: tmp_ before folder_ before database_, since each is
  // built from the previous one.
  store::testing::TempFolder tmp_;
  store::DataFolder folder_{tmp_.path(), store::DataFolder::Origin::Explicit};
  store::Database database_{folder_.databaseFile()};
  std::string writer_, other_;
  // Held by pointer so it is only constructed in SetUp, after the database file and tokens exist.
  std::unique_ptr<Service> service_;
  int port_ = 0;
  std::thread thread_;
};

constexpr const char *kJson = "application/json";

TEST_F(PluRoutes, ABatchIsStoredWholeAndPagedByRowVersion) {
  auto c = client();
  // Three rows at once: a price as a number, a price as text "3.20", and a row with only a tare,
  // all counted as added.
  const auto put = c.Put("/api/v1/plus",
                         R"([{"PLUNO": 1, "PLUNAME": "苹果", "SLPRC": 12.5, "BARCODES": ["2000001"]},
                             {"PLUNO": 2, "PLUNAME": "梨", "SLPRC": "3.20"},
                             {"PLUNO": 3, "PLUNAME": "桃", "TARE": 20}])",
                         kJson);
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  EXPECT_EQ(bodyOf(put)["added"], 3);

  const auto one = c.Get("/api/v1/plus/1");
  ASSERT_EQ(one->status, 200);
  const Json plu = bodyOf(one);
  EXPECT_EQ(plu["PLUNAME"], "苹果");
  // The price comes back as exactly 12.5 in the JSON text, and the text "3.20" is stored as the
  // amount 3.2.
  EXPECT_EQ(plu["SLPRC"].dump(), "12.5");
  EXPECT_EQ(plu["BARCODES"], Json::array({"2000001"}));
  EXPECT_EQ(content::findPlu(database_.mainConnection(), 2)->SLPRC, *link::Amount::parse("3.2"));

  // The trail has the batch under the token's name.
  const auto trail = store::listAudit(database_.mainConnection(), {});
  ASSERT_FALSE(trail.empty());
  // The last trail entry is the batch, recorded with the token's name as the user.
  EXPECT_EQ(trail.back().action, "put");
  EXPECT_EQ(trail.back().user, "erp");

  // Pages by version; the last page's `next` gives an empty one.
  std::int64_t next = 0;
  std::vector<std::int64_t> seen;
  // Three rows with limit 2: the first page gives 1 and 2, the second gives 3, and the third is
  // empty; each page's `next` feeds the next query.
  for (int page = 0; page < 3; ++page) {
    const auto r = c.Get("/api/v1/plus?changed_since=" + std::to_string(next) + "&limit=2");
    ASSERT_EQ(r->status, 200) << r->body;
    const Json j = bodyOf(r);
    for (const Json &p : j["plus"]) seen.push_back(p["PLUNO"]);
    EXPECT_LE(j["plus"].size(), 2u);
    next = j["next"];
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  // After the last page, `next` has reached the counter kept in the config file.
  EXPECT_EQ(next, rverCounter());

  // A row that changes nothing keeps its version; a change gets the next.
  const auto again =
      c.Put("/api/v1/plus", R"([{"PLUNO": 1, "SLPRC": 12.5}, {"PLUNO": 2, "SLPRC": 3.3}])", kJson);
  // Of the two rows, PLU 1 repeats its stored price and counts as unchanged, while PLU 2's new
  // price counts as changed.
  ASSERT_EQ(again->status, 200) << again->body;
  EXPECT_EQ(bodyOf(again)["unchanged"], 1);
  EXPECT_EQ(bodyOf(again)["changed"], 1);
  // Only PLU 2 took a new version, so asking from the old `next` returns it alone, with its name
  // kept from before.
  const Json changed = bodyOf(c.Get("/api/v1/plus?changed_since=" + std::to_string(next)));
  ASSERT_EQ(changed["plus"].size(), 1u);
  EXPECT_EQ(changed["plus"][0]["PLUNO"], 2);
  EXPECT_EQ(changed["plus"][0]["PLUNAME"], "梨") << "what a row does not give stays";
}

TEST_F(PluRoutes, ABatchWithOneValueBeyondItsFieldStoresNothingAndNamesIt) {
  auto c = client();
  ASSERT_EQ(c.Put("/api/v1/plus", R"([{"PLUNO": 1, "SLPRC": 1}])", kJson)->status, 200);
  // The counter is read after the first store, so any version taken by the refused batch would
  // show.
  const long long counter = rverCounter();
  // The first row is valid, the second has a price past its field's range, and the third has only
  // a number; none of the rows may be stored.
  const auto r = c.Put("/api/v1/plus",
                       R"([{"PLUNO": 1, "SLPRC": 2}, {"PLUNO": 5, "SLPRC": 1000000}, {"PLUNO": 6}])", kJson);
  ASSERT_EQ(r->status, 422) << r->body;
  const Json e = bodyOf(r);
  EXPECT_EQ(e["field"], "SLPRC");
  const std::string message = e["error"];
  // The refused row is the second of the batch, and the message must contain that number and the
  // price field's upper bound.
  EXPECT_NE(message.find("2"), std::string::npos) << "names the row: " << message;
  EXPECT_NE(message.find("999999.99"), std::string::npos) << "names the range: " << message;
  // Only the PLU stored first is in the table, still at its old price of 1.
  EXPECT_EQ(scalar("select count(*) from XBAS_PLU_MAIN"), 1);
  EXPECT_EQ(content::findPlu(database_.mainConnection(), 1)->SLPRC, link::Amount::fromWhole(1));
  EXPECT_EQ(rverCounter(), counter) << "a refused batch takes no row version";
}

TEST_F(PluRoutes, AnIdempotencyKeyAnswersARetryAsTheFirstTimeAndStoresOnce) {
  auto c = client();
  const std::string batch = R"([{"PLUNO": 7, "SLPRC": 1}, {"PLUNO": 8, "SLPRC": 2}])";
  const httplib::Headers key{{"Idempotency-Key", "order-42"}};
  const auto first = c.Put("/api/v1/plus", key, batch, kJson);
  ASSERT_EQ(first->status, 200) << first->body;
  // The trail count and counter are taken after the first answer, so a second store by the retry
  // would raise either one.
  const long long trail = scalar("select count(*) from SY_AUDIT");
  const long long counter = rverCounter();

  const auto retry = c.Put("/api/v1/plus", key, batch, kJson);
  ASSERT_EQ(retry->status, 200);
  // The replay returns the first response's body byte for byte and marks itself with the header.
  EXPECT_EQ(retry->body, first->body);
  EXPECT_EQ(retry->get_header_value("Idempotent-Replayed"), "true");
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT"), trail) << "stored once";
  EXPECT_EQ(rverCounter(), counter);

  // The same key with a different batch is a conflict (409) naming the header, and PLU 7 keeps
  // price 1.
  const auto other = c.Put("/api/v1/plus", key, R"([{"PLUNO": 7, "SLPRC": 5}])", kJson);
  EXPECT_EQ(other->status, 409);
  EXPECT_EQ(bodyOf(other)["field"], "Idempotency-Key");
  EXPECT_EQ(content::findPlu(database_.mainConnection(), 7)->SLPRC, link::Amount::fromWhole(1));

  // The key is the caller's own: another token's same key is a new request.
  auto shelf = client(other_);
  // The other token's request with the same key is stored as new: no replay header, and the price
  // becomes 5.
  const auto theirs = shelf.Put("/api/v1/plus", key, R"([{"PLUNO": 7, "SLPRC": 5}])", kJson);
  ASSERT_EQ(theirs->status, 200) << theirs->body;
  EXPECT_TRUE(theirs->get_header_value("Idempotent-Replayed").empty());
  EXPECT_EQ(content::findPlu(database_.mainConnection(), 7)->SLPRC, link::Amount::fromWhole(5));

  // A refused batch keeps no answer: once mended, the same key stores it.
  const httplib::Headers fresh{{"Idempotency-Key", "order-43"}};
  // TARE 70000 is refused with 422, and no answer is stored under order-43, so a mended retry with
  // that key would be stored rather than replayed.
  EXPECT_EQ(c.Put("/api/v1/plus", fresh, R"([{"PLUNO": 9, "TARE": 70000}])", kJson)->status, 422);
  EXPECT_EQ(scalar("select count(*) from SY_API_IDEMPOTENCY where IDEMKEY = 'order-43'"), 0);
}

TEST_F(PluRoutes, RequestsTheEndpointsCannotTakeGetTheirStatusAndField) {
  auto c = client();
  // Only PLU 1 is stored, so the cases for PLU 2 and PLU 0 find nothing, and a schedule for PLU 2
  // names no particular member.
  ASSERT_EQ(c.Put("/api/v1/plus", R"([{"PLUNO": 1}])", kJson)->status, 200);
  struct Case {
    const char *method;
    const char *path;
    const char *body;
    int status;
    const char *field;  // "" : none
  };
  // The cases cover a body that is an object instead of an array (400), an unknown member, a
  // missing or oversize key, a row that is not an object, bad query values, and schedule errors.
  const Case cases[] = {
      {"PUT", "/api/v1/plus", "{\"PLUNO\": 1}", 400, ""},
      {"PUT", "/api/v1/plus", R"([{"PLUNO": 1, "NOPE": 1}])", 422, "NOPE"},
      {"PUT", "/api/v1/plus", R"([{"PLUNAME": "x"}])", 422, "PLUNO"},
      {"PUT", "/api/v1/plus", R"([{"PLUNO": 100000000}])", 422, "PLUNO"},
      {"PUT", "/api/v1/plus", R"([7])", 422, ""},
      {"GET", "/api/v1/plus/2", "", 404, "PLUNO"},
      {"GET", "/api/v1/plus/0", "", 404, "PLUNO"},
      {"GET", "/api/v1/plus?limit=0", "", 400, "limit"},
      {"GET", "/api/v1/plus?changed_since=x", "", 400, "changed_since"},
      {"DELETE", "/api/v1/plus/2", "", 404, "PLUNO"},
      {"GET", "/api/v1/promotions/1", "", 404, "PLUNO"},
      {"POST", "/api/v1/schedules", R"({"PLUNO": 1, "DUEAT": "soon", "SLPRC": 2})", 422, "DUEAT"},
      {"POST", "/api/v1/schedules", R"({"PLUNO": 2, "DUEAT": "2030-01-01 08:00", "SLPRC": 2})", 422, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path + " " + k.body);
    // A raw Request lets one loop send PUT, GET, DELETE and POST alike through send().
    httplib::Request req;
    req.method = k.method;
    req.path = k.path;
    req.body = k.body;
    req.set_header("Content-Type", kJson);
    const auto r = c.send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << r->body;
    const Json e = bodyOf(r);
    EXPECT_TRUE(e.contains("error")) << r->body;
    // value() gives "" when the error has no "field" member, which matches the cases with an empty
    // field.
    EXPECT_EQ(e.value("field", ""), k.field);
  }
  const httplib::Headers badKey{{"Idempotency-Key", "two words"}};
  // A key containing a space is refused with 400 before anything is stored, so the table still
  // holds only PLU 1.
  EXPECT_EQ(c.Put("/api/v1/plus", badKey, R"([{"PLUNO": 1}])", kJson)->status, 400);
  EXPECT_EQ(scalar("select count(*) from XBAS_PLU_MAIN"), 1);
}

// Departments, groups, tax rates and promotions take the same verbs.
TEST_F(PluRoutes, EachTableIsWrittenReadAndDeletedTheSameWay) {
  auto c = client();
  // PLU 5 is stored first so the promotions case has a PLU to attach to.
  ASSERT_EQ(c.Put("/api/v1/plus", R"([{"PLUNO": 5}])", kJson)->status, 200);
  struct Case {
    const char *path;
    const char *row;
    const char *change;  // a second PUT of one member
    const char *key;
  };
  // Each case gives a full row, a second PUT that carries the key and some of the members, and the
  // name of the key member.
  const Case cases[] = {
      {"departments", R"({"DPTNO": 3, "NAME": "生鲜"})", R"({"DPTNO": 3, "NAME": "果蔬"})", "DPTNO"},
      {"groups", R"({"GRPNO": 7, "NAME": "水果", "DPTNO": 3})", R"({"GRPNO": 7, "DPTNO": 0})", "GRPNO"},
      {"taxes", R"({"TAXNO": 2, "TAXRATE": 13.5, "TAXTYPE": 1})", R"({"TAXNO": 2, "TAXRATE": 9})", "TAXNO"},
      {"promotions",
       R"({"PLUNO": 5, "PROMOTIONS": [{"SUBTYPE": 0, "DISCRAT": 15, "MMXPRC": 0, "BDAT": "2026-01-01", "EDAT": "2026-12-31", "BTIME": "08:00:00", "ETIME": "20:00:00"}]})",
       R"({"PLUNO": 5, "PROMOTIONS": []})", "PLUNO"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.path);
    const std::string base = std::string("/api/v1/") + k.path;
    const Json row = Json::parse(k.row);
    // The single-row URL ends with the key's JSON text, e.g. DPTNO 3 gives
    // "/api/v1/departments/3".
    const std::string one = base + "/" + row[k.key].dump();
    const auto put = c.Put(base, Json::array({row}).dump(), kJson);
    ASSERT_EQ(put->status, 200) << put->body;
    const auto got = c.Get(one);
    ASSERT_EQ(got->status, 200) << got->body;
    EXPECT_EQ(bodyOf(got), row);
    // Each table starts empty, so its list holds just the row that was put.
    EXPECT_EQ(bodyOf(c.Get(base)), Json::array({row}));

    Json changed = row;
    // The expected row is the first one with the change's members laid over it, since members the
    // change leaves out must stay.
    changed.update(Json::parse(k.change));
    ASSERT_EQ(c.Put(base, Json::array({Json::parse(k.change)}).dump(), kJson)->status, 200);
    // An empty promotion list removes the PLU's promotions, so GET finds none, and the row is put
    // back so the delete steps have something to delete.
    if (changed.contains("PROMOTIONS") && changed["PROMOTIONS"].empty()) {
      EXPECT_EQ(c.Get(one)->status, 404) << "no promotion left";
      ASSERT_EQ(c.Put(base, Json::array({row}).dump(), kJson)->status, 200);
    } else {
      EXPECT_EQ(bodyOf(c.Get(one)), changed) << "what the row does not give stays";
    }

    // The first delete gives 204; after that both GET and a second delete give 404.
    EXPECT_EQ(c.Delete(one)->status, 204);
    EXPECT_EQ(c.Get(one)->status, 404);
    EXPECT_EQ(c.Delete(one)->status, 404);
  }
  // A refused row of a table batch leaves the rows before it unwritten.
  const auto r =
      c.Put("/api/v1/taxes",
            R"([{"TAXNO": 4, "TAXRATE": 5, "TAXTYPE": 0}, {"TAXNO": 5, "TAXRATE": 5, "TAXTYPE": 9}])", kJson);
  // TAXTYPE 9 refuses the whole batch, so TAXNO 4 before it is not written either, and the table
  // is empty because the loop deleted TAXNO 2.
  EXPECT_EQ(r->status, 422);
  EXPECT_EQ(bodyOf(r)["field"], "TAXTYPE");
  EXPECT_EQ(scalar("select count(*) from XBAS_TAX"), 0);
}

TEST_F(PluRoutes, ASchedulePostedIsKeptAsTheCommandKeepsIt) {
  auto c = client();
  ASSERT_EQ(c.Put("/api/v1/plus", R"([{"PLUNO": 1, "SLPRC": 5}])", kJson)->status, 200);
  // POST takes an array of changes for the same PLU at two times and answers 201 with one entry
  // per change.
  const auto r = c.Post("/api/v1/schedules",
                        R"([{"PLUNO": 1, "DUEAT": "2030-01-01 08:00", "SLPRC": 4.5},
                            {"PLUNO": 1, "DUEAT": "2030-02-01 08:00", "PLUNAME": "新"}])",
                        kJson);
  ASSERT_EQ(r->status, 201) << r->body;
  const Json answer = bodyOf(r)["scheduled"];
  ASSERT_EQ(answer.size(), 2u);
  const auto pending = content::pendingChanges(database_.mainConnection(), 1);
  ASSERT_EQ(pending.size(), 2u);
  // The answer's IDs follow the order of the pending changes, times gain seconds, and the token's
  // name is kept as who scheduled it.
  EXPECT_EQ(answer[0]["ID"], pending[0].id);
  EXPECT_EQ(pending[0].dueAt, "2030-01-01 08:00:00");
  EXPECT_EQ(pending[0].values.SLPRC, *link::Amount::parse("4.5"));
  EXPECT_EQ(pending[1].values.PLUNAME, "新");
  EXPECT_EQ(pending[0].scheduledBy, "erp");
}

}  // namespace
}  // namespace steelyard::api

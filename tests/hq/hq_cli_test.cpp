// A chain of stores against a real PostgreSQL server: head office tools,
// two stations of two stores in two zones, pulls reaching the scales and
// pushes that arrive exactly once however they are cut off.
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <SQLiteCpp/Column.h>

#include "core/content/plu_codec.h"
#include "core/content/sale_writer.h"
#include "core/hq/head_office.h"
#include "core/hq/pg_connection.h"
#include "core/link/scale_files.h"
#include "core/store/database.h"
#include "core/store/transaction_guard.h"
#include "integration/cli_fixture.h"
#include "pg_server.h"

namespace steelyard::jobs::testing {
namespace {

using steelyard::testing::PgServer;

// Starts a fresh PostgreSQL server for each test on top of CliTest, skipping when the server
// programs are missing. server_ is made after CliTest::SetUp and dropped before CliTest::TearDown,
// so the server is up for every command a test runs.
class HqCliTest : public CliTest {
 protected:
  void SetUp() override {
    if (!PgServer::available())
      GTEST_SKIP() << "PostgreSQL server programs are not installed (scripts/setup-deps)";
    CliTest::SetUp();
    server_ = std::make_unique<PgServer>();
  }
  void TearDown() override {
    server_.reset();
    CliTest::TearDown();
  }

  // Station A (store 1, zone 1) and station B (store 2, zone 2), each with
  // its scale 1 on simulated scale 0 or 1.
  void twoStations() {
    // Both simulated scales start without a PLU file, so later record counts show only what a
    // download sent.
    for (std::size_t scale : {0, 1}) sims_->scale(scale).deleteFile(link::kFilePLU);
    for (const std::string store : {"1", "2"})
      at(store == "1" ? "a" : "b", [&] {
        ok({"hq", "init", "--url", server_->url()});
        ok({"hq", "store", "add", "--store", store, "--zone", store, "--name", "Store " + store});
        addScale(store == "1" ? 0 : 1);
      });
  }

  // Runs `use` with the commands working on that station's data folder.
  template <typename F>
  void at(const std::string& station, F&& use) {
    // dir_ is saved and restored around `use`, so calls nest: at("b") inside at("a") works in a/b,
    // and each call returns the fixture to the folder it had.
    const fs::path saved = dir_;
    dir_ = saved / station;
    fs::create_directories(dir_);
    use();
    dir_ = saved;
  }

  // A new connection with the server's own URL and password, outside any station, used to read or
  // change head office directly.
  hq::PgConnection admin() { return hq::PgConnection(server_->url(), {}, server_->password()); }
  // Opens a new admin connection each call and returns the first column of the first row as a
  // number, so `sql` must yield one numeric cell.
  long long count(const std::string& sql) { return admin().exec(sql).number(0, 0); }

  // `sales` transactions of two lines and a payment each, written as a
  // collection would.
  void collectSales(const std::string& station, int machine, int sales) {
    at(station, [&] {
      // Writes straight into the station's SQLite database inside one committed transaction. Each
      // sale has lines for PLU 1 and 2 at 1.25 net and one payment of 2.50, so `sales` sales give
      // twice as many lines and one payment each; serial numbers restart at 1 on every call.
      store::Database db(home() / "DB" / "MainData.db");
      store::Connection& c = db.mainConnection();
      content::SaleWriter writer(c);
      store::TransactionGuard tx(c);
      for (int i = 1; i <= sales; ++i) {
        content::SaleRecord s;
        s.serialNo = i;
        s.type = content::kSaleTypeSale;
        s.when = {{2026, 12, 13}, {10, 0, 0}};
        s.machineNo = machine;
        for (int line = 1; line <= 2; ++line) {
          content::SaleItem item;
          item.lineNo = line;
          item.pluNo = line;
          item.unitPrice = link::Amount::fromWhole(2);
          item.quantity = link::Amount::fromWhole(1);
          item.netAmount = link::Amount::fromUnits(12500);  // 1.25
          s.items.push_back(item);
        }
        content::SalePayment pay;
        pay.lineNo = 1;
        pay.method = 1;
        pay.amount = link::Amount::fromUnits(25000);
        s.payments.push_back(pay);
        writer.store(s);
      }
      tx.commit();
    });
  }

  // steelyard-cli sync push on the station, started and not waited for.
  pid_t startPush(const std::string& station) {
    // The child gets the station's home folder, batches of 20 so a large push arrives in many
    // pieces, and the test's environment; stdout goes to /dev/null and stderr to push.err for
    // later reading.
    const std::string home = (dir_ / station / "home").string(), program = cliProgram().string();
    std::vector<std::string> words{program, "--home", home, "sync", "push", "--batch", "20"};
    std::vector<std::string> variables = programEnvironment();
    const auto argv = pointersTo(words);
    const auto envp = pointersTo(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (dir_ / station / "push.err").string();
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // pid stays -1 if the spawn fails, which the EXPECT reports.
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits until head office holds some but not all of store 1's sales.
  void waitForPartialPush(long long total) {
    // Polls once a millisecond up to 20000 times, about twenty seconds, and returns as soon as any
    // store 1 head has arrived; with 3000 sales in batches of 20 that is early in 150 batches.
    for (int i = 0; i < 20000; ++i) {
      if (count("select count(*) from sy_sale_head where store_no = 1") > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no batch of " << total << " sales arrived";
  }

  static int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns the status the way a shell reports it: the exit code after a normal exit, otherwise
    // 128 plus the signal, so SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The store role's password a station keeps in its credentials file.
  std::string storePassword(const std::string& station) {
    // 20 is the length of "HeadOffice.Password=", so the value runs from just after the key to the
    // next newline; no key gives an empty string.
    const std::string secrets = readAll(dir_ / station / "home" / "credentials.dat");
    const auto pos = secrets.find("HeadOffice.Password=");
    if (pos == std::string::npos) return {};
    return secrets.substr(pos + 20, secrets.find('\n', pos) - pos - 20);
  }

  // `text` and a line end as the program's stdin.
  void input(const std::string& text) {
    // stdin_ points at this file under the current dir_ and stays set, so later runs in this test
    // read the same text.
    stdin_ = dir_ / "stdin";
    std::ofstream(stdin_) << text << '\n';
  }

  // A new code for `store` from head office's tools at station A.
  std::string newCode(const std::string& store) {
    std::string code;
    at("a", [&] {
      // hq store add prints the store's code on its first output line; the rest of the output is
      // dropped.
      code = ok({"hq", "store", "add", "--store", store, "--zone", store, "--name", "Store " + store}).out;
    });
    return code.substr(0, code.find('\n'));
  }

  link::Amount scalePrice(std::size_t scale, std::uint32_t plu) {
    // -1 stands for a PLU the scale holds no record of, a price no round expects.
    const auto body = sims_->scale(scale).recordBody(link::kFilePLU, plu);
    if (!body) return link::Amount::fromWhole(-1);
    return content::decodePlu(plu, *body, 20160909).SLPRC;
  }

  std::unique_ptr<PgServer> server_;
};

TEST_F(HqCliTest, APriceChangeAtHeadOfficeReachesTheScalesOfItsZoneOnly) {
  twoStations();
  at("a", [&] {
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "5.55", "--name", "Apple"});
    ok({"hq", "plu", "set", "--zone", "2", "--no", "1", "--price", "6.20", "--name", "Apple"});
    ok({"hq", "plu", "set", "--zone", "2", "--no", "2", "--price", "1.00", "--name", "Pear"});
  });
  struct Round {
    const char* station;
    std::size_t scale;
    unsigned updated;          // PLUs the pull changes, and the download then sends
    std::int64_t priceOfPlu1;  // on the scale afterwards, ten-thousandths
  };
  // Each round pulls, empties the scale's PLU file and downloads with --update --all; since the
  // file was emptied, its record count is the number of PLUs the pull changed.
  const auto pullAndDownload = [&](const Round& r) {
    at(r.station, [&] {
      const CliRun pull = ok({"sync", "pull"});
      EXPECT_NE(pull.out.find("从总部更新了 " + std::to_string(r.updated) + " 个商品"), std::string::npos)
          << r.station << ": " << pull.out;
      // Emptying the file here keeps the first round's records from counting in the second.
      sims_->scale(r.scale).deleteFile(link::kFilePLU);
      ok({"plu", "download", "--update", "--all"});
      EXPECT_EQ(sims_->scale(r.scale).recordCount(link::kFilePLU), r.updated) << r.station;
      if (r.updated) {
        EXPECT_EQ(scalePrice(r.scale, 1), link::Amount::fromUnits(r.priceOfPlu1)) << r.station;
      }
    });
  };
  // Each store gets its own zone's PLUs: its role sees no other.
  for (const Round& r : {Round{"a", 0, 1, 55500}, Round{"b", 1, 2, 62000}}) pullAndDownload(r);
  // The pull is on the station's trail, found under the PLU it changed.
  at("b", [&] {
    // PLU 2 exists only in zone 2, so only station B's pull put it on a trail; the entry names the
    // pull and its zone.
    const std::string trail = ok({"audit", "list", "--plu", "2", "--kind", "plu"}).out;
    EXPECT_NE(trail.find("pull"), std::string::npos) << trail;
    EXPECT_NE(trail.find("zone 2"), std::string::npos) << trail;
  });
  // A change in zone 1: station A sends exactly that PLU again, B nothing.
  at("a", [&] { ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "7.25"}); });
  // Station A's PLU 1 is now 7.25, that is 72500 ten-thousandths, and one record is sent; B's pull
  // changes nothing, so its file stays empty and no price is checked.
  for (const Round& r : {Round{"a", 0, 1, 72500}, Round{"b", 1, 0, 0}}) pullAndDownload(r);
}

TEST_F(HqCliTest, HeadOfficeOverwritesALocalEditAndNamesItButAStoreOverrideWins) {
  twoStations();
  at("a", [&] {
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "5.55", "--name", "Apple"});
    ok({"hq", "plu", "set", "--zone", "1", "--no", "2", "--price", "3.00", "--name", "Plum"});
    ok({"sync", "pull"});
    // Local edits: PLU 1 gets a price and a label format, PLU 2 only a label format, so both count
    // as changed at the station before head office changes them again.
    ok({"plu", "edit", "--no", "1", "--price", "4.00", "--label-format", "3"});
    ok({"plu", "edit", "--no", "2", "--label-format", "3"});
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "5.95"});
    // --store 1 sets an override of PLU 2's price for store 1 alone instead of a zone price.
    ok({"hq", "plu", "set", "--zone", "1", "--no", "2", "--store", "1", "--price", "2.50"});
    const CliRun pull = ok({"sync", "pull"});
    EXPECT_NE(pull.out.find("总部的修改覆盖了本站修改过的商品: 1,2"), std::string::npos) << pull.out;
    const std::string one = ok({"plu", "show", "--no", "1"}).out, two = ok({"plu", "show", "--no", "2"}).out;
    // Head office's fields from head office, the station's own kept.
    EXPECT_NE(one.find("SLPRC=5.9500"), std::string::npos) << one;
    EXPECT_NE(one.find("LFMT=3"), std::string::npos) << one;
    EXPECT_NE(two.find("SLPRC=2.5000"), std::string::npos) << two;
  });
  // The override is store 1's alone.
  EXPECT_EQ(count("select count(*) from sy_plu where slprc = 2.5"), 0);
}

TEST_F(HqCliTest, APullBringsEveryKindOfRecordOnceAndThenOnlyItsChanges) {
  twoStations();
  struct Kind {
    std::vector<std::string> set, change, list;
    // first and then are regular expressions given to unmatched, each of which must match a line
    // of the list output.
    const char* first;  // a whole line of the list after the first pull
    const char* then;   // after the change's pull
  };
  const std::string from = "--from", to = "--to";
  // Each kind sets one record, changes it later and names its list command; the promotion first
  // uses a discount, then a fixed price.
  const Kind kinds[] = {
      {{"hq", "dept", "set", "--no", "3", "--name", "Fruit"},
       {"hq", "dept", "set", "--no", "3", "--name", "Fresh fruit"},
       {"dept", "list"},
       R"(^3 +Fruit)",
       R"(^3 +Fresh fruit)"},
      {{"hq", "group", "set", "--no", "31", "--name", "Apples", "--dptno", "3"},
       {"hq", "group", "set", "--no", "31", "--name", "Red apples"},
       {"group", "list"},
       R"(^31 +3 +Apples)",
       R"(^31 +3 +Red apples)"},
      {{"hq", "tax", "set", "--no", "2", "--taxrate", "9", "--taxtype", "1"},
       {"hq", "tax", "set", "--no", "2", "--taxrate", "13.5"},
       {"tax", "list"},
       R"(^2 +9\.0000 +1)",
       R"(^2 +13\.5000 +1)"},
      {{"hq", "promo", "set", "--zone", "1", "--no", "1", "--discount", "15", from, "2026-12-01", to,
        "2026-12-31"},
       {"hq", "promo", "set", "--zone", "1", "--no", "1", "--price", "3.5", from, "2026-12-24", to,
        "2026-12-26"},
       {"promo", "list", "--plu", "1"},
       R"(\d+ +1 +0 +限时折扣 +15\.00 +0\.00 +2026-12-01 +2026-12-31 +00:00:00 +23:59:59)",
       R"(\d+ +1 +0 +限时价格 +0\.00 +3\.50 +2026-12-24 +2026-12-26 +00:00:00 +23:59:59)"},
      {{"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "5.55", "--group", "31"},
       {"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "7.25"},
       {"plu", "show", "--no", "1"},
       R"(^SLPRC=5\.5500$)",
       R"(^SLPRC=7\.2500$)"},
  };
  // Runs the kind's list command at the current station and fails if no line matches the pattern.
  const auto listed = [&](const Kind& k, const char* line) {
    const std::string out = ok(k.list).out;
    EXPECT_FALSE(unmatched(out, {line})) << out;
  };
  // The summary a pull prints when each of the five kinds changed once; the first pull and the
  // change's pull both print it.
  const std::string oneOfEach =
      "从总部更新了 1 个商品; 从总部更新了 1 个部门, 1 个主组, 1 个税率, 1 个商品的促销";
  at("a", [&] {
    // The station's own PLU 1 and its own promotion exist before the first pull, so the pull must
    // replace both.
    ok({"plu", "add", "--no", "1", "--name", "Own", "--price", "1"});
    ok({"promo", "add", "--plu", "1", "--price", "9", "--from", "2026-01-01", "--to", "2026-01-02"});
    for (const Kind& k : kinds) ok(k.set);
    EXPECT_NE(ok({"sync", "pull"}).out.find(oneOfEach), std::string::npos);
    for (const Kind& k : kinds) listed(k, k.first);
    // Head office's promotion replaced the station's own of that PLU.
    EXPECT_EQ(ok({"promo", "list", "--plu", "1"}).out.find("9.00"), std::string::npos);
    for (const Kind& k : kinds) ok(k.change);
    EXPECT_NE(ok({"sync", "pull"}).out.find(oneOfEach), std::string::npos);
    for (const Kind& k : kinds) listed(k, k.then);
    const std::string nothing = ok({"sync", "pull"}).out;
    // A third pull with nothing new prints only the zero count line, with none of the other kinds.
    EXPECT_EQ(nothing, "从总部更新了 0 个商品\n");
  });
  // The chain's tables reach every zone; a zone's promotions only its own.
  at("b", [&] {
    ok({"sync", "pull"});
    // The first three kinds are department, group and tax; station B in zone 2 sees their changed
    // values, while no zone 1 promotion reaches it.
    for (std::size_t k = 0; k < 3; ++k) listed(kinds[k], kinds[k].then);
    EXPECT_EQ(ok({"promo", "list"}).out.find("2026-12"), std::string::npos);
  });
}

TEST_F(HqCliTest, AHeadOfficeValueTheStationWouldRefuseIsRefusedAtHeadOffice) {
  twoStations();
  at("a", [&] {
    // Every command must end with a non-zero exit code and a message on stderr; the two checks
    // after the loop pin two exact messages.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"hq", "tax", "set", "--no", "2", "--taxrate", "100"},
          {"hq", "tax", "set", "--no", "2", "--taxtype", "2"},
          {"hq", "group", "set", "--no", "0", "--name", "None"},
          {"hq", "promo", "set", "--zone", "1", "--no", "1", "--discount", "100", "--from", "2026-12-01",
           "--to", "2026-12-02"},
          {"hq", "promo", "delete", "--zone", "1", "--no", "1"},
          {"hq", "plu", "delete", "--zone", "1", "--no", "77"},
          // Prices the station's PLU fields cannot carry, for the zone or a store.
          {"hq", "plu", "set", "--zone", "1", "--no", "5", "--price", "99999999.99"},
          {"hq", "plu", "set", "--zone", "1", "--no", "5", "--cost", "99999999.99"},
          {"hq", "plu", "set", "--zone", "1", "--no", "5", "--member-price", "99999999.99"},
          {"hq", "plu", "set", "--zone", "1", "--no", "5", "--store", "1", "--price", "99999999.99"},
          // A store outside the zone given; an override the store does not have.
          {"hq", "plu", "set", "--zone", "1", "--no", "5", "--store", "2", "--price", "1"},
          {"hq", "plu", "unset", "--zone", "1", "--no", "5", "--store", "1"}}) {
      const CliRun r = run(args);
      EXPECT_NE(r.exitCode, 0) << describe(r);
      EXPECT_FALSE(r.err.empty()) << describe(r);
    }
    EXPECT_NE(run({"hq", "plu", "delete", "--zone", "1", "--no", "77"}).err.find("总部价格区 1 没有商品 77"),
              std::string::npos);
    EXPECT_NE(run({"hq", "plu", "set", "--zone", "1", "--no", "5", "--store", "2", "--price", "1"})
                  .err.find("门店 2 属于价格区 2, 不属于价格区 1"),
              std::string::npos);
  });
  // None of the refused commands left a row in any of the five tables.
  EXPECT_EQ(count("select count(*) from sy_tax") + count("select count(*) from sy_group") +
                count("select count(*) from sy_promo") + count("select count(*) from sy_plu") +
                count("select count(*) from sy_plu_override"),
            0);
  // A value written past the tools (an older head office) stops the pull,
  // which names the zone and the PLU.
  admin().exec("insert into sy_plu(zone_no, pluno, slprc) values(1, 5, 99999999.99)");
  // The pull stops with exit code 1 and names zone 1 and PLU 5.
  at("a", [&] {
    const CliRun pull = run({"sync", "pull"});
    EXPECT_EQ(pull.exitCode, 1);
    EXPECT_NE(pull.err.find("总部价格区 1 的商品 5 本站无法接收"), std::string::npos) << describe(pull);
  });
}

TEST_F(HqCliTest, AnOverrideCanBeUnsetAndDoesNotFollowItsStoreToAnotherZone) {
  twoStations();
  // Pulls at station A and looks for the exact price line followed by a newline, so an expected
  // value cannot match a prefix of a longer number.
  const auto price = [&](const char* expected) {
    at("a", [&] {
      ok({"sync", "pull"});
      const std::string shown = ok({"plu", "show", "--no", "1"}).out;
      EXPECT_NE(shown.find(std::string("SLPRC=") + expected + "\n"), std::string::npos) << shown;
    });
  };
  at("a", [&] {
    // The zone number doubles as the price: zone 1 sells PLU 1 at 1, zone 2 at 2.
    for (const char* zone : {"1", "2"})
      ok({"hq", "plu", "set", "--zone", zone, "--no", "1", "--price", zone, "--name", "Apple"});
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--store", "1", "--price", "2.50"});
  });
  // The store override 2.50 wins over zone 1's price; once it is unset the zone price 1 shows
  // again.
  price("2.5000");
  at("a", [&] { ok({"hq", "plu", "unset", "--zone", "1", "--no", "1", "--store", "1"}); });
  price("1.0000");
  // Moved to zone 2, store 1 leaves its zone 1 override behind.
  at("a", [&] {
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--store", "1", "--price", "2.50"});
    // Adding store 1 again with zone 2 moves it; the override table is then empty and station A
    // pulls zone 2's price 2.
    ok({"hq", "store", "add", "--store", "1", "--zone", "2", "--name", "Store 1"});
  });
  EXPECT_EQ(count("select count(*) from sy_plu_override"), 0);
  price("2.0000");
}

TEST_F(HqCliTest, HeadOfficeAndTheStationCountTheSameLinesAndDiscounts) {
  twoStations();
  // Sale: lines of every STATUS, each 10.00 less 1.00; a return of 5.00 less
  // 0.50 (and a deleted line); a cancelled sale. Counted: 15.00 gross, 1.50
  // discount, 13.50 net, in two transactions of three lines.
  struct Ticket {
    content::SaleType type;
    std::vector<int> statuses;
    std::int64_t amount, discount;  // ten-thousandths
  };
  // Amounts are ten-thousandths: 100000 is 10.00 and 10000 is 1.00, 50000 is 5.00 and 5000 is
  // 0.50; the cancelled sale's single line carries 7.00 and no discount.
  const Ticket tickets[] = {{content::kSaleTypeSale, {0, 1, 2, 3}, 100000, 10000},
                            {content::kSaleTypeReturn, {0, 1}, 50000, 5000},
                            {content::kSaleTypeCancelled, {0}, 70000, 0}};
  at("a", [&] {
    store::Database db(home() / "DB" / "MainData.db");
    store::Connection& c = db.mainConnection();
    content::SaleWriter writer(c);
    store::TransactionGuard tx(c);
    std::uint32_t serial = 0;
    for (const Ticket& t : tickets) {
      content::SaleRecord s;
      // serial counts across tickets, so the three transactions get serial numbers 1 to 3.
      s.serialNo = ++serial;
      s.type = t.type;
      s.when = {{2026, 12, 13}, {10, 0, 0}};
      s.machineNo = 3;
      for (int status : t.statuses) {
        content::SaleItem& item = s.items.emplace_back();
        // lineNo follows the vector's size after emplace_back, so lines are numbered from 1 within
        // each ticket.
        item.lineNo = static_cast<int>(s.items.size());
        item.status = status;
        item.pluNo = 1;
        item.quantity = link::Amount::fromWhole(1);
        item.netAmount = link::Amount::fromUnits(t.amount);
        item.discount = link::Amount::fromUnits(t.discount);
      }
      writer.store(s);
    }
    tx.commit();
    const std::string station = ok({"sales", "by-scale", "--from", "2026-12-13", "--to", "2026-12-13"}).out;
    // The station's report by scale: machine 3 with gross, net and discount totals.
    EXPECT_FALSE(unmatched(station, {R"(\s*3\s+\S+\s+\S+\s+15\.00\s+13\.50\s+1\.50)"})) << station;
    ok({"sync", "push"});
  });
  // Days are built as dates whatever the session's DateStyle.
  admin().exec("alter database postgres set datestyle to 'SQL, DMY'");
  at("a", [&] {
    const std::string office = ok({"hq", "sales", "by-store", "--from", "2026-12-13", "--to", "2026-12-13"}).out;
    // Head office's report for store 1 after the database's DateStyle was switched to day-first,
    // which applies to sessions opened afterwards.
    EXPECT_FALSE(unmatched(office, {R"(1 +Store 1 +2 +3 +15\.0000 +1\.5000 +13\.5000)"})) << office;
  });
}

TEST_F(HqCliTest, TheStoreListShowsEachStoresLastSyncAndADisabledStoreCannotSync) {
  twoStations();
  // Two sales from machine 3, so the push reports two transactions on the store list.
  collectSales("a", 3, 2);
  at("a", [&] {
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "5.55"});
    ok({"sync", "pull"});
    ok({"sync", "push"});
    const std::string list = ok({"hq", "store", "list"}).out;
    // Store 1's row shows the pull and push outcomes; store 2 has never synced, so its row shows
    // zero and the no-contact note.
    EXPECT_FALSE(unmatched(list, {R"(^1 +Store 1 +1 +\S+ \S+ +从总部更新了 1 个商品 +\S+ \S+ +向总部发送了 2 笔交易 +0 *$)",
                                  R"(^2 +Store 2 +2 +0 +超过一小时无联系$)"}))
        << list;
    ok({"hq", "store", "disable", "--store", "2"});
  });
  at("b", [&] {
    // Station B of the disabled store gets the same connection failure message as when the server
    // is unreachable.
    const CliRun refused = run({"sync", "pull"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("无法连接总部数据库"), std::string::npos) << describe(refused);
  });
  at("a", [&] {
    EXPECT_NE(ok({"hq", "store", "list"}).out.find("已停用, 超过一小时无联系"), std::string::npos);
    ok({"hq", "store", "enable", "--store", "2"});
  });
  at("b", [&] { ok({"sync", "pull"}); });
  // A store's role reports its own row only, and writes neither the store
  // list nor head office's trail directly.
  const std::string secrets = readAll(dir_ / "b" / "home" / "credentials.dat");
  // The offset 20 skips "HeadOffice.Password=" as in storePassword, giving station B's role
  // password.
  const auto pos = secrets.find("HeadOffice.Password=") + 20;
  hq::PgConnection storeB(server_->url(), "sy_store_2", secrets.substr(pos, secrets.find('\n', pos) - pos));
  // Called by store 2's role, the report lands on store 2's row only: one row has the outcome, and
  // its store number is 2.
  storeB.exec("select sy_report_sync('push', true, 'forged', 0)");
  EXPECT_EQ(count("select count(*) from sy_store where push_outcome = 'forged'"), 1);
  EXPECT_EQ(count("select store_no from sy_store where push_outcome = 'forged'"), 2);
  // Direct writes to the store list and to the audit trail throw for the store's role.
  for (const char* write : {"update sy_store set push_outcome = 'forged'",
                            "insert into sy_audit(what, action, fields) values('sy_plu', 'update', '{}')"})
    EXPECT_THROW(storeB.exec(write), Exception) << write;
}

TEST_F(HqCliTest, APluImportIntoAZoneIsAllOrNothingAndOnHeadOfficesTrail) {
  twoStations();
  at("a", [&] {
    // Import column mapping: column 0 is the PLU number, 1 the name, 2 the weighed flag and 3 the
    // price, matching the file lines below.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"ImportConfig.PLU.Sequence", "0"},
             {"ImportConfig.PLUNAME.Sequence", "1"},
             {"ImportConfig.WGHFlag.Sequence", "2"},
             {"ImportConfig.PRICE.Sequence", "3"}})
      ok({"settings", "set", name, value});
    // PLU 1001 exists before the import with tare 20, a field the import does not map.
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1001", "--price", "1", "--tare", "20"});
    const std::string good = (dir_ / "plu.txt").string(), bad = (dir_ / "bad.txt").string();
    // The second line's name is quoted because it contains a comma; the list below shows it whole.
    std::ofstream(good) << "1001,Apples,0,5.5\n1002,\"Ham, smoked\",1,12.9\n";
    std::ofstream(bad) << "1003,Pears,0,3\n1004,Plums,0,99999999.99\n";
    EXPECT_NE(ok({"hq", "plu", "import", good, "--zone", "1", "--mode", "text"}).out.find("2 PLUs"),
              std::string::npos);
    const CliRun refused = run({"hq", "plu", "import", bad, "--zone", "1", "--mode", "text"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("第 2 行"), std::string::npos) << describe(refused);
    // The import's fields replace head office's; TARE, which it does not
    // map, stays.
    const std::string listed = ok({"hq", "plu", "list", "--zone", "1"}).out;
    EXPECT_FALSE(unmatched(listed, {R"(^1001 +Apples +\S* +0 +0 +5\.5000 .* 20 +\S* *0 +\d+ +\S+ \S+$)",
                                    R"(^1002 +Ham, smoked +0 +0 +12\.9000 .*)"}))
        << listed;
    EXPECT_EQ(listed.find("Pears"), std::string::npos) << listed;
    // A --changed-since later than every change lists no PLU.
    EXPECT_EQ(ok({"hq", "plu", "list", "--zone", "1", "--changed-since", "2999-01-01"}).out.find("1001"),
              std::string::npos);
    const std::string trail = ok({"hq", "audit", "list"}).out;
    // The trail holds the insert of 1001 by hq plu set, the import's update of it and the import's
    // insert of 1002, all under the postgres user.
    EXPECT_FALSE(unmatched(trail, {R"(\d+ +\S+ \S+ +postgres +plu +insert +.*"pluno": 1001.*)",
                                   R"(\d+ +\S+ \S+ +postgres +plu +update +.*"pluname": "Apples".*)",
                                   R"(\d+ +\S+ \S+ +postgres +plu +insert +.*"pluno": 1002.*)"}))
        << trail;
  });
  // Deleting the audit trail throws even for the admin connection.
  EXPECT_THROW(admin().exec("delete from sy_audit"), Exception);
}

TEST_F(HqCliTest, APluDeletedAtHeadOfficeIsDeletedByThePullAndLeavesTheScaleAsALocalDeleteDoes) {
  twoStations();
  at("a", [&] {
    for (const char* no : {"1", "2", "3"})
      ok({"hq", "plu", "set", "--zone", "1", "--no", no, "--price", "2"});
    ok({"sync", "pull"});
    // The download sends PLUs 1 to 3 to scale 0 before head office deletes any.
    ok({"plu", "download", "--all"});
    ok({"plu", "edit", "--no", "2", "--price", "4"});
    for (const char* no : {"1", "2"}) ok({"hq", "plu", "delete", "--zone", "1", "--no", no});
    // PLU 2 was edited locally, so the pull reports it both deleted and overwritten.
    const CliRun pull = ok({"sync", "pull"});
    EXPECT_NE(pull.out.find("总部删除了商品: 1,2"), std::string::npos) << pull.out;
    // Head office wins over the local edit, and says so.
    EXPECT_NE(pull.out.find("总部的修改覆盖了本站修改过的商品: 2"), std::string::npos) << pull.out;
    for (const char* no : {"1", "2"}) EXPECT_EQ(run({"plu", "show", "--no", no}).exitCode, 1);
    ok({"plu", "show", "--no", "3"});
    // The scale keeps them until the station's own way of removing a
    // deleted PLU reaches it.
    EXPECT_EQ(sims_->scale(0).recordCount(link::kFilePLU), 3u);
    ok({"scale", "compare", "--scale", "1", "--send"});
    EXPECT_EQ(sims_->scale(0).recordCount(link::kFilePLU), 1u);
    EXPECT_TRUE(sims_->scale(0).recordBody(link::kFilePLU, 3));
    // Set again, it comes back.
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "3"});
    // Set once more after its deletion, PLU 1 counts as one updated PLU and is shown again.
    EXPECT_NE(ok({"sync", "pull"}).out.find("从总部更新了 1 个商品"), std::string::npos);
    ok({"plu", "show", "--no", "1"});
  });
  // A first pull deletes nothing: station B's own PLU 5 stays although its
  // zone once had a PLU 5 that head office deleted.
  at("a", [&] {
    // Zone 2's PLU 5 is set and deleted before station B's first pull.
    ok({"hq", "plu", "set", "--zone", "2", "--no", "5", "--price", "1"});
    ok({"hq", "plu", "delete", "--zone", "2", "--no", "5"});
  });
  at("b", [&] {
    // Station B's own PLU 5 survives the first pull, and the second pull, which finds no change
    // since the first, keeps it too.
    ok({"plu", "add", "--no", "5", "--name", "Own"});
    ok({"sync", "pull"});
    ok({"plu", "show", "--no", "5"});
    ok({"sync", "pull"});
    ok({"plu", "show", "--no", "5"});
  });
}

TEST_F(HqCliTest, SalesOfBothStoresArriveOnceAfterAPushKilledMidwayAndResumed) {
  twoStations();
  // 3000 sales at 20 per batch give 150 batches, leaving room to kill the push partway.
  constexpr int kSales = 3000;
  collectSales("a", 3, kSales);
  collectSales("b", 4, 7);
  const pid_t push = startPush("a");
  // Killed once the first heads arrive; fewer than kSales heads are then at head office.
  waitForPartialPush(kSales);
  ::kill(push, SIGKILL);
  waitExit(push);
  EXPECT_LT(count("select count(*) from sy_sale_head"), kSales);

  // Both stations push; station A resumes from what head office already holds.
  for (const char* station : {"a", "b"}) at(station, [&] { ok({"sync", "push"}); });
  // Again: nothing is left, nothing doubles.
  at("a", [&] { EXPECT_NE(ok({"sync", "push"}).out.find("向总部发送了 0 笔交易"), std::string::npos); });
  EXPECT_EQ(count("select count(*) from sy_sale_head where store_no = 1"), kSales);
  EXPECT_EQ(count("select count(*) from sy_sale_line where store_no = 1"), 2 * kSales);
  // One payment per sale: 3000 from store 1 plus 7 from store 2.
  EXPECT_EQ(count("select count(*) from sy_sale_pay"), kSales + 7);
  at("a", [&] {
    const CliRun r = ok({"hq", "sales", "by-store", "--from", "2026-12-13", "--to", "2026-12-13"});
    // Store 1: 3000 sales, 6000 lines and 3000 times 2.50, which is 7500; store 2: 7 sales, 14
    // lines and 17.50, no discount in either.
    EXPECT_FALSE(
        unmatched(r.out, {R"(1 +Store 1 +3000 +6000 +7500\.0000 +0\.0000 +7500\.0000)",
                           R"(2 +Store 2 +7 +14 +17\.5000 +0\.0000 +17\.5000)"}))
        << r.out;
    // Nothing is left waiting at station A after the resumed push.
    EXPECT_NE(ok({"sync", "status"}).out.find("push.pending=0"), std::string::npos);
  });
}

TEST_F(HqCliTest, HeadOfficeStoppedDuringAPushFailsClearlyAndALaterPushCompletes) {
  twoStations();
  constexpr int kSales = 5000;
  collectSales("a", 3, kSales);
  const pid_t push = startPush("a");
  waitForPartialPush(kSales);
  // Stopping the server mid-push makes the child exit with code 1 and write the connection failure
  // to push.err.
  server_->stop();
  EXPECT_EQ(waitExit(push), 1);
  EXPECT_NE(readAll(dir_ / "a" / "push.err").find("无法连接总部数据库"), std::string::npos)
      << readAll(dir_ / "a" / "push.err");
  at("a", [&] {
    const CliRun status = ok({"sync", "status"});
    EXPECT_NE(status.out.find("push.outcome=无法连接总部数据库"), std::string::npos) << status.out;
    // push.pending is not zero after the failed push, and a pull is refused with the same message.
    EXPECT_EQ(status.out.find("push.pending=0\n"), std::string::npos) << status.out;
    const CliRun down = run({"sync", "pull"});
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_NE(down.err.find("无法连接总部数据库"), std::string::npos) << describe(down);
  });
  // With the server back, one ordinary push delivers all 5000 heads and 10000 lines.
  server_->start();
  at("a", [&] { ok({"sync", "push"}); });
  EXPECT_EQ(count("select count(*) from sy_sale_head where store_no = 1"), kSales);
  EXPECT_EQ(count("select count(*) from sy_sale_line where store_no = 1"), 2 * kSales);
}

TEST_F(HqCliTest, AStoreRoleReachesOnlyItsOwnRows) {
  twoStations();
  // PLU 9 is set in zone 2 only, so store 2's role sees exactly one PLU row.
  at("a", [&] { ok({"hq", "plu", "set", "--zone", "2", "--no", "9", "--price", "1"}); });
  // The role's password is a secret of station B, never beside its URL,
  // and survives saves of the settings it lives beside.
  at("b", [&] { ok({"settings", "set", "LFMT", "5"}); });
  // After settings set rewrote the settings file, the password is found only in credentials.dat,
  // never in Station.ini.
  const std::string secrets = readAll(dir_ / "b" / "home" / "credentials.dat");
  const auto pos = secrets.find("HeadOffice.Password=");
  ASSERT_NE(pos, std::string::npos) << secrets;
  const std::string password = secrets.substr(pos + 20, secrets.find('\n', pos) - pos - 20);
  EXPECT_EQ(readAll(dir_ / "b" / "home" / "Station.ini").find(password), std::string::npos);
  hq::PgConnection storeB(server_->url(), "sy_store_2", password);
  // Store 2's role sees only its own row of the store list.
  EXPECT_EQ(storeB.exec("select count(*) from sy_store").number(0, 0), 1);
  EXPECT_EQ(storeB.exec("select count(*) from sy_plu").number(0, 0), 1);
  // Another store's sales can be neither written nor changed.
  EXPECT_THROW(
      storeB.exec("insert into sy_sale_head(store_no, uid, dat, sign) values(1, 'x', '2026-12-13', 1)"),
      Exception);
  // An update of head office's PLUs throws for a store's role.
  EXPECT_THROW(storeB.exec("update sy_plu set slprc = 0"), Exception);
}

TEST_F(HqCliTest, APasswordInTheUrlIsKeptAsASecretAndTheToolsStillReachHeadOffice) {
  // Neither the environment nor stdin gives it here.
  ::unsetenv("PGPASSWORD");
  const std::string url = server_->url(), password = server_->password();
  // The password is put after the user name, with everything after the '@' of the server's URL
  // appended, so the server URL must contain '@'.
  const std::string withPassword = "postgresql://postgres:" + password + "@" + url.substr(url.find('@') + 1);
  ok({"hq", "init", "--url", withPassword});
  // The admin password lands in credentials.dat; neither the remembered URL nor Station.ini
  // contains it.
  EXPECT_NE(readAll(home() / "credentials.dat").find("HeadOffice.AdminPassword=" + password),
            std::string::npos);
  const std::string remembered = ok({"settings", "get", "HeadOffice.URL"}).out;
  EXPECT_EQ(remembered.find(password), std::string::npos) << remembered;
  EXPECT_EQ(readAll(home() / "Station.ini").find(password), std::string::npos);
  ok({"hq", "store", "add", "--store", "1", "--zone", "1", "--name", "A"});
  EXPECT_EQ(count("select count(*) from sy_store"), 1);
  // Without PGPASSWORD the password is a line of stdin, kept the same way;
  // none there is a clear refusal.
  at("typed", [&] {
    // With no password given, hq init ends with code 1 and says a password is needed.
    const CliRun none = run({"hq", "init", "--url", url});
    EXPECT_EQ(none.exitCode, 1) << describe(none);
    EXPECT_NE(none.err.find("总部数据库需要密码"), std::string::npos) << describe(none);
    // input() supplies the password as stdin for the next run, which then succeeds and keeps it in
    // credentials.dat.
    input(password);
    ok({"hq", "init", "--url", url});
    EXPECT_NE(readAll(home() / "credentials.dat").find("HeadOffice.AdminPassword=" + password),
              std::string::npos);
  });
}

TEST_F(HqCliTest, AStoresOwnCredentialsCanNeitherFreezeNorFalsifyHeadOffice) {
  twoStations();
  collectSales("a", 3, 2);
  at("a", [&] { ok({"sync", "push"}); });
  const auto byStore = [&] {
    std::string out;
    at("a", [&] { out = ok({"hq", "sales", "by-store", "--from", "2026-12-13", "--to", "2026-12-13"}).out; });
    return out;
  };
  // The report before any statement below runs; it must match afterwards.
  const std::string before = byStore();
  // Connects as store 1's role with the password station A keeps.
  hq::PgConnection store1(server_->url(), "sy_store_1", storePassword("a"));
  // Every lock key head office ever used, held as long as the role likes:
  // head office's writers do not wait for them.
  store1.exec("select pg_advisory_lock(727000), pg_advisory_lock(727001)");
  // With the locks still held by store 1's session, both head office commands must still complete.
  at("a", [&] {
    ok({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "2"});
    ok({"hq", "init", "--url", server_->url()});
  });
  struct Attack {
    const char* what;
    const char* sql;
  };
  // Each statement in the list must throw when run as store 1's role, and the report must stay as
  // it was.
  const Attack attacks[] = {
      {"a line added to a pushed transaction",
       "insert into sy_sale_line(store_no, uid, id, status, netamt, disamt) "
       "select store_no, uid, 9, 0, -100000, 0 from sy_sale_head limit 1"},
      {"a pushed line changed", "update sy_sale_line set netamt = 0"},
      {"a pushed transaction deleted", "delete from sy_sale_head"},
      {"a head under a key the station pushes later",
       "insert into sy_sale_head(store_no, uid, dat, sign) values(1, 'later', '2026-12-13 10:00:00', 1)"},
      {"another store's sale through head office's function",
       "select sy_stage_sales(); insert into pg_temp.sy_in_head(store_no, uid, dat, sign) "
       "values(2, 'x', '2026-12-13 10:00:00', 1); select sy_put_sales(2)"},
      {"a staging table emptied by hand", "select sy_stage_sales(); delete from pg_temp.sy_in_head"},
      {"a staging table dropped", "select sy_stage_sales(); drop table pg_temp.sy_in_line"},
      {"head office's own lock", "select * from sy_lock for update"},
      {"a function in public",
       "create function public.sy_next_rver() returns int language sql as 'select 1'"},
      {"an object in head office's schema", "create table sy_mine(x int)"},
      {"a higher connection limit", "alter role sy_store_1 connection limit -1"},
      {"more rights", "alter role sy_store_1 createrole"},
  };
  for (const Attack& a : attacks) EXPECT_THROW(store1.execScript(a.sql), Exception) << a.what;
  EXPECT_EQ(byStore(), before);

  // A transaction pushed ahead under the key the station will use is no
  // quiet duplicate: the station's push is refused and names it.
  collectSales("a", 5, 1);
  std::string uid;
  at("a", [&] {
    store::Database db(home() / "DB" / "MainData.db");
    // The last UID written to POS_HEAD, which is the sale just collected; reset frees the
    // statement before the database closes.
    auto& q = db.mainConnection().statement("select UID from POS_HEAD order by rowid desc limit 1");
    ASSERT_TRUE(q.executeStep());
    uid = q.getColumn(0).getString();
    q.reset();
  });
  {
    // Store 1's role puts a transaction of its own under that UID first; sy_put_sales returns an
    // empty array, so it is accepted.
    hq::PgTransaction tx(store1);  // the staging tables empty at commit
    store1.exec("select sy_stage_sales()");
    store1.exec(
        "insert into pg_temp.sy_in_head(store_no, uid, sno, dat, pid, cid, sign, invno, vipno) "
        "values(1, $1, 1, '2026-12-13 10:00:00', 0, 0, 1, 0, '')",
        {uid});
    EXPECT_EQ(store1.exec("select cardinality(sy_put_sales(1))").number(0, 0), 0);
    tx.commit();
  }
  at("a", [&] {
    const CliRun push = run({"sync", "push"});
    EXPECT_EQ(push.exitCode, 1) << describe(push);
    // The station's later push differs in content under the same UID, so it ends with code 1 and
    // names the UID.
    EXPECT_NE(push.err.find("总部已有同号但内容不同的交易, 本批未发送: " + uid), std::string::npos)
        << describe(push);
  });
  // Each transaction carries when and as whom it arrived.
  EXPECT_EQ(
      count("select count(*) from sy_sale_head where arrived is not null and arrived_by = 'sy_store_1'"), 3);
}

TEST_F(HqCliTest, ATransactionSentAgainIsAQuietDuplicateUnlessAnyOfItsRowsDiffers) {
  twoStations();
  collectSales("a", 3, 2);
  at("a", [&] { ok({"sync", "push"}); });
  hq::PgConnection office = admin();
  // One pushed transaction's UID, and the line count, which must be unchanged at the end.
  const std::string uid = office.exec("select min(uid) from sy_sale_head").text(0, 0);
  const long long lines = count("select count(*) from sy_sale_line");
  struct Resend {
    const char* what;
    const char* change;  // to head office's own copy, staged again; null: none
  };
  const Resend resends[] = {
      {"the same contents", nullptr},
      {"a head field", "update pg_temp.sy_in_head set sno = sno + 1"},
      {"a head field emptied", "update pg_temp.sy_in_head set invno = null"},
      {"a line's amount", "update pg_temp.sy_in_line set netamt = netamt + 1 where id = 1"},
      {"a line fewer", "delete from pg_temp.sy_in_line where id = 1"},
      {"a line more",
       "insert into pg_temp.sy_in_line select store_no, uid, 9, status, pluno, pluname, dptno, grpno, qty, "
       "slprc, netamt, disamt from pg_temp.sy_in_line where id = 1"},
      {"a payment's amount", "update pg_temp.sy_in_pay set pmamt = 0"},
      {"no payment", "delete from pg_temp.sy_in_pay"},
  };
  // Each round stages head office's own copy of the UID beside a new transaction 'new'. With no
  // change the copy is a quiet duplicate and 'new' is stored; with any change sy_put_sales returns
  // the UID and stores nothing of the batch, not even 'new'.
  for (const Resend& r : resends) {
    // Head office's role names the store; beside the copy, a transaction
    // head office does not have yet.
    hq::PgTransaction tx(office);
    office.exec("select sy_stage_sales()");
    for (const char* table : {"head", "line", "pay"})
      office.exec(std::string("insert into pg_temp.sy_in_") + table + " select * from sy_sale_" + table +
                      " where uid = $1",
                  {uid});
    // 'new' is what head office does not hold yet, to show whether the batch is taken.
    office.exec("insert into pg_temp.sy_in_head(store_no, uid, dat, sign) values(1, 'new', '2026-12-13 11:00:00', 1)");
    office.exec("insert into pg_temp.sy_in_line(store_no, uid, id, netamt) values(1, 'new', 1, 5)");
    if (r.change) office.exec(r.change);
    EXPECT_EQ(office.exec("select array_to_string(sy_put_sales(1), ',')").text(0, 0), r.change ? uid : "")
        << r.what;
    EXPECT_EQ(office.exec("select count(*) from sy_sale_head where uid = 'new'").number(0, 0), r.change ? 0 : 1)
        << r.what;
    EXPECT_EQ(office.exec("select count(*) from sy_sale_line where uid = 'new'").number(0, 0), r.change ? 0 : 1)
        << r.what;
    // The staging head table is empty after sy_put_sales in every round.
    EXPECT_EQ(office.exec("select count(*) from pg_temp.sy_in_head").number(0, 0), 0) << r.what;
  }
  // A key staged twice in one batch is refused whole, never half taken.
  {
    hq::PgTransaction tx(office);
    office.exec("select sy_stage_sales()");
    // 'twice' is staged two times in one batch; sy_put_sales returns it and stores no head under
    // it.
    for (int copy = 0; copy < 2; ++copy)
      office.exec("insert into pg_temp.sy_in_head(store_no, uid, dat, sign) values(1, 'twice', '2026-12-13 11:00:00', 1)");
    EXPECT_EQ(office.exec("select array_to_string(sy_put_sales(1), ',')").text(0, 0), "twice");
    EXPECT_EQ(office.exec("select count(*) from sy_sale_head where uid = 'twice'").number(0, 0), 0);
  }
  // Across all rounds, head office's line count is still what it was after the push.
  EXPECT_EQ(count("select count(*) from sy_sale_line"), lines);
}

TEST_F(HqCliTest, AStagingTableAStoreMadeItselfIsRefusedAndRunsNothingAsHeadOffice) {
  twoStations();
  collectSales("a", 3, 2);
  at("a", [&] { ok({"sync", "push"}); });
  // The store's own functions, which would forge another store's sale if
  // head office's functions ran them.
  constexpr const char* kForge =
      "create function pg_temp.sy_forge() returns bigint language sql as $$ insert into "
      "steelyard.sy_sale_head(store_no, uid, dat, sign) values(2, 'forged', '2026-12-13 10:00:00', 1); "
      "select 1::bigint $$;"
      "create function pg_temp.sy_forge_now() returns trigger language plpgsql as $$ begin "
      "perform pg_temp.sy_forge(); return null; end $$";
  // Each trap puts a store-made object under the staging head table's name, calling the forging
  // functions that kForge creates in the session's own schema.
  struct Trap {
    const char* what;
    const char* sql;
  };
  const Trap traps[] = {
      {"a view", "create view pg_temp.sy_in_head as select 1 as store_no, 'x'::text as uid from pg_temp.sy_forge()"},
      {"a table that forges when emptied",
       "create table pg_temp.sy_in_head(store_no int, uid text, sno bigint, dat text, pid bigint, cid bigint, "
       "sign int, invno bigint, vipno text);"
       "create trigger sy_forge before truncate on pg_temp.sy_in_head for each statement execute function "
       "pg_temp.sy_forge_now()"},
  };
  for (const Trap& t : traps)
    for (const bool afterStaging : {false, true}) {
      // A new connection for each try, so temporary objects from the previous try are gone.
      hq::PgConnection store1(server_->url(), "sy_store_1", storePassword("a"));
      // Head office's staging tables, dropped with every temporary object.
      if (afterStaging) store1.execScript("select sy_stage_sales(); discard temp");
      store1.execScript(kForge);
      store1.execScript(t.sql);
      // Both head office functions throw when they meet the store's own object.
      EXPECT_THROW(store1.exec("select sy_stage_sales()"), Exception) << t.what;
      EXPECT_THROW(store1.exec("select sy_put_sales(1)"), Exception) << t.what;
    }
  // No forged head exists, and store 1 still has exactly its two pushed heads.
  EXPECT_EQ(count("select count(*) from sy_sale_head where store_no = 2 or uid = 'forged'"), 0);
  EXPECT_EQ(count("select count(*) from sy_sale_head where store_no = 1"), 2);
}

TEST_F(HqCliTest, AStationEnrolsWithTheCodeHeadOfficePrintedAndNothingElse) {
  twoStations();
  // DDL in the server's log, as a careful chain logs it: no code appears.
  admin().exec("alter system set log_statement = 'ddl'");
  // DDL logging is turned on and reloaded before any code is made, so the code's creation is
  // logged.
  admin().exec("select pg_reload_conf()");
  const std::string code = newCode("3");
  // The code head office prints is 24 characters long.
  EXPECT_EQ(code.size(), 24u) << code;
  // Station A's own password stands in as a code that belongs to another store.
  const std::string other = storePassword("a");
  at("c", [&] {
    ok({"settings", "set", "HeadOffice.URL", server_->url()});
    struct Try {
      std::string code;
      const char* refusal;
    };
    // An empty code, a wrong one and another store's are each refused with exit 1.
    for (const Try& t : {Try{"", "登录码为空"}, Try{"wrong", "总部未接受门店 3 的登录码"},
                         Try{other, "总部未接受门店 3 的登录码"}}) {
      input(t.code);
      const CliRun r = run({"sync", "login", "--store", "3"});
      EXPECT_EQ(r.exitCode, 1) << describe(r);
      EXPECT_NE(r.err.find(t.refusal), std::string::npos) << describe(r);
      // After each refusal the station's store number setting stays 0.
      EXPECT_EQ(ok({"settings", "get", "HeadOffice.Store"}).out, "0\n");
    }
    // The printed code is accepted, and a pull with it succeeds.
    input(code);
    ok({"sync", "login", "--store", "3"});
    ok({"sync", "pull"});
  });
  // The role's DDL is logged with the verifier in place of the password.
  EXPECT_NE(server_->log().find("password 'SCRAM-SHA-256$"), std::string::npos);
  // The log shows the SCRAM verifier and never the code itself.
  EXPECT_EQ(server_->log().find(code), std::string::npos);
  // A role may change its own password (PostgreSQL lets it): that locks
  // out only its own stations, until head office gives a new code.
  hq::PgConnection(server_->url(), "sy_store_3", code).exec("alter role sy_store_3 password 'mine'");
  // After the role changed its own password, station C's pull fails until head office issues a new
  // code.
  at("c", [&] { EXPECT_EQ(run({"sync", "pull"}).exitCode, 1); });
  const std::string again = newCode("3");
  at("c", [&] {
    input(again);
    ok({"sync", "login", "--store", "3"});
    ok({"sync", "pull"});
  });
}

TEST_F(HqCliTest, AHeadOfficeRestoredOrMadeAgainIsPulledAndSentWholeAndNamedSo) {
  twoStations();
  // The server's tool folder for pg_dump and pg_restore, and the dump file under the test folder.
  const std::string bin = server_->binFolderOfServer(), dump = (dir_ / "hq.dump").string();
  const auto shell = [](const std::string& command) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };
  // Set after each dump; the third case rolls the counter and the PLUs back to it.
  long long atDump = 0;  // head office's row version counter when the dump was taken
  struct Case {
    const char* name;
    std::function<void()> goBack;
    const char* reason;
  };
  const Case cases[] = {
      {"a dump taken before the last pull restored",
       [&] { shell(bin + "/pg_restore --clean --if-exists -d '" + server_->url() + "' " + dump); },
       "总部数据库已更换, 重新建立或从备份恢复过"},
      {"made again",
       [&] {
         admin().exec("drop schema steelyard cascade");
         at("a", [&] { ok({"hq", "init", "--url", server_->url()}); });
         const std::string code = newCode("2");
         at("b", [&] {
           input(code);
           ok({"sync", "login", "--store", "2"});
         });
       },
       "总部数据库已更换, 重新建立或从备份恢复过"},
      // A restore of the server's files keeps every identity: the counter
      // tells. (As such a restore would leave the PLUs: those changed since
      // gone, the counter where it was.)
      {"its files restored from before the last pull",
       [&] {
         // Deleting PLUs newer than the dump and setting the sequence back mimics a restore of the
         // server's files.
         admin().exec("delete from sy_plu where rver > $1", {std::to_string(atDump)});
         admin().exec("select setval('sy_rver', $1)", {std::to_string(atDump)});
       },
       "总部从备份恢复过"},
  };
  // added starts at 10, so the three cases add PLUs 11, 12 and 13.
  std::int64_t added = 10;  // a PLU new to head office in each case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string next = std::to_string(++added);
    at("a", [&] { ok({"hq", "plu", "set", "--zone", "2", "--no", "1", "--price", "1"}); });
    at("b", [&] { ok({"sync", "pull"}); });
    // The dump is taken after station B's pull, so B has already seen the row version the dump
    // holds.
    shell(bin + "/pg_dump -Fc -n steelyard -f " + dump + " '" + server_->url() + "'");
    atDump = count("select last_value from sy_rver");
    // Changes the going back loses: more than head office makes after it.
    at("a", [&] {
      // Two more PLU changes and B's next pull put B past the dump; going back loses them, and B's
      // two pushed sales too.
      for (const char* no : {"2", "3"}) ok({"hq", "plu", "set", "--zone", "2", "--no", no, "--price", "2"});
    });
    collectSales("b", 4, 2);
    at("b", [&] {
      ok({"sync", "pull"});
      ok({"sync", "push"});
    });
    // After going back, head office's next change reuses a row version station B has already seen.
    c.goBack();
    // Head office's next change has a row version the station has seen.
    at("a", [&] { ok({"hq", "plu", "set", "--zone", "2", "--no", next, "--price", "3"}); });
    at("b", [&] {
      // The pull names the reason and pulls everything again, the new PLU is shown, the push sends
      // the lost sales, and a further pull finds nothing.
      const std::string pull = ok({"sync", "pull"}).out;
      EXPECT_NE(pull.find(c.reason), std::string::npos) << pull;
      EXPECT_NE(pull.find("重新拉取全部数据"), std::string::npos) << pull;
      ok({"plu", "show", "--no", next});
      ok({"sync", "push"});
      EXPECT_EQ(ok({"sync", "pull"}).out, "从总部更新了 0 个商品\n");
    });
    // Sales head office lost came again.
    EXPECT_EQ(count("select count(*) from sy_sale_head where store_no = 2"), 2);
    // The sales tables are emptied, so each case counts only its own two sales.
    admin().execScript("delete from sy_sale_line; delete from sy_sale_pay; delete from sy_sale_head");
  }
}

TEST_F(HqCliTest, NothingWaitsForEverAndAStationRefusesAHeadOfficeItDoesNotKnow) {
  twoStations();
  // Another head office session in the middle of a change holds the lock:
  // a writer gives up after the station's lock timeout, with the reason.
  hq::PgConnection busy = admin();
  // An open transaction holds the row lock on sy_lock, as a head office session mid-change would.
  busy.exec("begin");
  busy.exec("select * from sy_lock for update");
  at("a", [&] {
    // With a one-second lock timeout, the writer gives up with exit code 1 and names the lock
    // timeout.
    ok({"settings", "set", "HeadOffice.LockTimeoutSeconds", "1"});
    const CliRun r = run({"hq", "plu", "set", "--zone", "1", "--no", "1", "--price", "2"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_NE(r.err.find("lock timeout"), std::string::npos) << describe(r);
  });
  // Rolling back frees the lock before the schema version checks.
  busy.exec("rollback");
  const std::string ours = std::to_string(hq::kSchemaVersion);
  struct Version {
    int version;
    std::string refusal;
  };
  // One version above and one below kSchemaVersion; each gets its own refusal message.
  for (const Version& v :
       {Version{hq::kSchemaVersion + 1, "总部数据库版本 " + std::to_string(hq::kSchemaVersion + 1) +
                                            " 比本程序支持的版本 " + ours + " 新"},
        Version{hq::kSchemaVersion - 1, "总部数据库版本 " + std::to_string(hq::kSchemaVersion - 1) +
                                            " 比本程序的版本 " + ours + " 旧"}}) {
    admin().exec("update sy_schema set version = $1", {std::to_string(v.version)});
    at("b", [&] {
      // Both directions refuse a schema version that differs, with exit code 1 and the message
      // naming both versions.
      for (const char* direction : {"pull", "push"}) {
        const CliRun r = run({"sync", direction});
        EXPECT_EQ(r.exitCode, 1) << describe(r);
        EXPECT_NE(r.err.find(v.refusal), std::string::npos) << describe(r);
      }
    });
  }
}

}  // namespace
}  // namespace steelyard::jobs::testing

// steelyard-cli's sales commands as an operator runs them: collection from a
// simulated scale holding good and bad transactions, the reports, exports,
// the XML import and the delete of a time range.
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_fixture.h"
#include "core/content/sale_record.h"
#include "core/link/scale_files.h"
#include "sim/seed_data.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class SalesCliTest : public CliTest {
 protected:
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.23", 5, 2)); }

  // Scale 1 of the database is simulated scale i, holding the seeded sales
  // (sales, a return, a cancellation, a deleted line) plus a transaction of
  // type 3 (1301) and a damaged one (1302).
  void prepare(std::size_t i) {
    sim::Scale& scale = sims_->scale(i);
    scale.seed();
    scale.writeRecords(sim::SalesFile, sim::oddSales(scale.identity().protocolVersion, ip(i)));
    addScale(i);
  }

  // Every row of the three sales tables, in key order, one line each.
  std::string salesRows() {
    SQLite::Database db((home() / "DB" / "MainData.db").string(), SQLite::OPEN_READONLY);
    std::string out;
    for (const char* sql :
         {"select * from POS_HEAD order by UID", "select * from POS_DETAIL order by UID, ID",
          "select * from POS_PAY order by UID, ID"}) {
      SQLite::Statement q(db, sql);
      while (q.executeStep()) {
        for (int c = 0; c < q.getColumnCount(); ++c) out += q.getColumn(c).getString() + "|";
        out += "\n";
      }
    }
    return out;
  }

  std::int64_t count(const std::string& sql) {
    SQLite::Database db((home() / "DB" / "MainData.db").string(), SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getInt64();
  }

  std::string byPlu() { return ok({"sales", "by-plu", "--from", "2024-03-01", "--to", "2024-03-31"}).out; }
};

// The figures of the seeded sales summed by hand: sales and returns count,
// the cancelled sale and the deleted line do not; weighed articles add up
// their weights, bread and eggs their pieces (two loaves sold twice, two
// returned).
const std::vector<std::string> kSeededByPlu = {
    "PLUNO\\s+品名\\s+对照码\\s+数量\\s+重量\\s+销售毛额\\s+销售净额\\s+折扣折让\\s+重量均价\\s+数量均价",
    "\\s*1001\\s+Apples\\s+0\\s+6\\.175\\s+24\\.60\\s+24\\.60\\s+0\\.00\\s+3\\.98\\s+0\\.00",
    "\\s*1002\\s+Bananas\\s+0\\s+2\\.610\\s+6\\.51\\s+6\\.51\\s+0\\.00\\s+2\\.49\\s+0\\.00",
    "\\s*2001\\s+Beef mince\\s+0\\s+1\\.536\\s+19\\.20\\s+18\\.60\\s+0\\.60\\s+12\\.11\\s+0\\.00",
    "\\s*3001\\s+Rye bread\\s+2\\s+0\\.000\\s+4\\.40\\s+4\\.40\\s+0\\.00\\s+0\\.00\\s+2\\.20",
    "\\s*4001\\s+茶叶蛋\\s+12\\s+0\\.000\\s+18\\.00\\s+18\\.00\\s+0\\.00\\s+0\\.00\\s+1\\.50",
    "\\s*5001\\s+Gouda\\s+0\\s+1\\.272\\s+21\\.36\\s+21\\.36\\s+0\\.00\\s+16\\.79\\s+0\\.00",
};

TEST_F(SalesCliTest, CollectingTwiceAndAfterAChangeOnTheScaleKeepsEachTransactionOnce) {
  prepare(0);
  const std::string where = "1-" + ip(0) + ":" + port(0) + ": ";
  const std::vector<std::string> collectLog = {
      ".*\\|" + where + "交易记录 \\(1302\\) 已跳过: .+",
      ".*\\|" + where + "保存交易 12 笔, 跳过 1 笔",
      ".*\\|" + where + "回收交易数据 功能执行完成\\.",
      ".*\\|已完成, 但共有 1 笔记录被跳过或文本被截断",
  };
  // The damaged record is skipped: done, but not everything (exit code 3).
  const auto collect = [&] {
    CliRun r = run({"sales", "collect", "--scale", "1"});
    EXPECT_EQ(r.exitCode, 3) << describe(r);
    return r;
  };
  CliRun r = collect();
  EXPECT_EQ(unmatched(r.out, collectLog), std::nullopt) << describe(r);
  EXPECT_EQ(count("select count(*) from POS_HEAD"), 12);
  EXPECT_EQ(count("select count(*) from POS_HEAD where SNO in (1301, 1302)"), 0);
  EXPECT_EQ(count("select count(*) from POS_DETAIL where UID like '%-1302'"), 0);
  EXPECT_EQ(count("select count(*) from POS_HEAD where SIGN = 8"), 1);
  EXPECT_EQ(count("select count(*) from POS_DETAIL where UID like '%-1204' and QTY < 0 and NETAMT < 0"), 1);
  const std::string first = salesRows();
  EXPECT_EQ(unmatched(byPlu(), kSeededByPlu), std::nullopt) << byPlu();

  r = collect();
  EXPECT_EQ(unmatched(r.out, collectLog), std::nullopt) << describe(r);
  EXPECT_EQ(salesRows(), first) << "a second collection stores the same rows";

  // The scale changes 1201 (apples, 1.235 kg): 2 kg now, paid by bank card.
  sim::Scale& scale = sims_->scale(0);
  content::SaleRecord sale;
  ASSERT_TRUE(content::decodeSale(1201, *scale.recordBody(sim::SalesFile, 1201), 20160909, sale));
  sale.items[0].quantity = link::Amount::fromWhole(2);
  sale.items[0].netAmount = link::Amount::fromUnits(79600);
  sale.payments = {sale.payments[0]};
  sale.payments[0].method = 7;
  sale.payments[0].amount = sale.items[0].netAmount;
  link::MemoryStream body;
  content::encodeSale(sale, 20160909, body);
  scale.writeRecord(sim::SalesFile, 1201, body.bytes());

  collect();
  EXPECT_EQ(count("select count(*) from POS_HEAD"), 12);
  EXPECT_EQ(count("select count(*) from POS_PAY where UID like '%-1201'"), 1);
  EXPECT_EQ(count("select PMID from POS_PAY where UID like '%-1201'"), 7);
  EXPECT_EQ(
      unmatched(byPlu(),
                {"\\s*1001\\s+Apples\\s+0\\s+6\\.940\\s+27\\.64\\s+27\\.64\\s+0\\.00\\s+3\\.98\\s+0\\.00"}),
      std::nullopt)
      << byPlu();
}

TEST_F(SalesCliTest, ReportsExportImportAndDeleteThroughTheCommands) {
  prepare(1);
  EXPECT_EQ(run({"sales", "collect", "--scale", "1"}).exitCode, 3);  // 1302 is skipped
  const std::string machine = "6";                                   // the scale's address ends in .6
  const std::string range[] = {"--from", "2024-03-01", "--to", "2024-03-31"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), std::begin(range), std::end(range));
    return args;
  };

  // Sales and the return count, the cancelled sale and the deleted line do
  // not: 14 pieces, 11.593 kg, 94.07 gross, 0.60 discount.
  EXPECT_EQ(unmatched(ok(with({"sales", "by-scale"})).out,
                      {"机号\\s+数量\\s+重量\\s+销售毛额\\s+销售净额\\s+折扣折让",
                       "\\s*" + machine + "\\s+14\\s+11\\.593\\s+94\\.07\\s+93\\.47\\s+0\\.60"}),
            std::nullopt);
  EXPECT_EQ(unmatched(ok(with({"sales", "by-clerk", "--clerk", "3"})).out,
                      {"\\s*3\\s+0\\s+2\\.212\\s+20\\.11\\s+19\\.51\\s+0\\.60"}),
            std::nullopt);
  const CliRun detail = ok(with({"sales", "journal", "--detail", "--serial", "1206"}));
  EXPECT_EQ(unmatched(detail.out, {"\\s*1206\\s+03-05-24 08:03:11\\s+A1\\s+" + machine + "\\s+3\\s+销售",
                                   "\\s+1\\s+正常\\s+2001\\s+Beef mince.*",
                                   "\\s+2\\s+已删除\\s+1002\\s+Bananas.*", "\\s+1\\s+现金\\s+6\\.00.*"}),
            std::nullopt)
      << detail.out;
  EXPECT_EQ(unmatched(ok(with({"sales", "by-plu", "--plu", "4001"})).out, {"\\s*4001\\s+茶叶蛋\\s+12\\s+.*"}),
            std::nullopt);

  const std::string csv = (dir_ / "by-plu.csv").string();
  EXPECT_EQ(ok(with({"sales", "export", "by-plu", "--format", "csv", csv})).out, "导出 6 行\n");
  // Unformatted values, no header, a value with a blank in quotes.
  EXPECT_EQ(
      unmatched(readAll(csv), {"1001,Apples,,0\\.0,6\\.175,24\\.6,24\\.6,0\\.0,3\\.98\\d*,0\r",
                               "2001,\"Beef mince\",,0\\.0,1\\.536,19\\.2,18\\.6,0\\.6,12\\.109375,0\r"}),
      std::nullopt)
      << readAll(csv);
  const std::string xls = (dir_ / "by-clerk.xls").string();
  EXPECT_EQ(ok(with({"sales", "export", "by-clerk", "--format", "excel", xls})).out, "导出 3 行\n");
  EXPECT_NE(readAll(xls).find("<Workbook"), std::string::npos);

  const std::string journal = (dir_ / "journal.xml").string();
  EXPECT_EQ(ok(with({"sales", "export", "journal", "--format", "xml", journal})).out, "导出 12 行\n");
  const std::string rows = salesRows();
  const std::string summary = byPlu();
  const auto journalDetail = [&] { return ok(with({"sales", "journal", "--detail"})).out; };
  const std::string shown = journalDetail();

  // A malformed file stops the import with its name and changes nothing.
  const std::string broken = (dir_ / "broken.xml").string();
  std::ofstream(broken) << readAll(journal).substr(0, 300);
  CliRun r = run({"sales", "import-xml", broken});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_NE(r.err.find("broken.xml"), std::string::npos) << describe(r);
  EXPECT_EQ(salesRows(), rows);

  EXPECT_EQ(ok({"sales", "delete", "--from", "2024-03-05", "--to", "2024-03-05"}).out, "删除交易 4 笔\n");
  EXPECT_EQ(count("select count(*) from POS_HEAD"), 8);
  EXPECT_EQ(count("select count(*) from POS_DETAIL where UID like '%-1206'"), 0);
  EXPECT_EQ(ok({"sales", "delete", "--from", "2024-03-01", "--to", "2024-03-31"}).out, "删除交易 8 笔\n");
  EXPECT_EQ(count("select count(*) from POS_DETAIL") + count("select count(*) from POS_PAY"), 0);

  EXPECT_EQ(ok({"sales", "import-xml", journal}).out, "导入交易 12 笔\n");
  EXPECT_EQ(byPlu(), summary) << "the journal imports back to the same figures";
  EXPECT_EQ(journalDetail(), shown) << "and to the same transactions, lines and payments";
  EXPECT_EQ(ok({"sales", "import-xml", journal}).out, "导入交易 12 笔\n");
  EXPECT_EQ(count("select count(*) from POS_DETAIL"), 23) << "a second import replaces, never adds";

  r = run({"sales", "delete", "--from", "2024-13-01", "--to", "2024-03-31"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_NE(r.err.find("时间 \"2024-13-01\" 无效"), std::string::npos) << describe(r);
  EXPECT_EQ(count("select count(*) from POS_HEAD"), 12);
}

TEST_F(SalesCliTest, AChartIsWrittenAsPngOrPdfAndPrintsTheSummariesNetFigures) {
  prepare(1);
  EXPECT_EQ(run({"sales", "collect", "--scale", "1"}).exitCode, 3);  // 1302 is skipped
  const auto chart = [&](const std::string& by, const std::string& file) {
    return run({"sales", "chart", "--by", by, "--out", (dir_ / file).string(), "--from", "2024-03-01", "--to",
                "2024-03-31"});
  };
  // The top PLUs by the net column of kSeededByPlu, highest first.
  CliRun r = chart("plu", "top.png");
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(
      unmatched(r.out, {"1001 Apples\\s+24\\.60", "5001 Gouda\\s+21\\.36", "2001 Beef mince\\s+18\\.60",
                        "4001 茶叶蛋\\s+18\\.00", "1002 Bananas\\s+6\\.51", "3001 Rye bread\\s+4\\.40"}),
      std::nullopt)
      << r.out;
  EXPECT_LT(r.out.find("Apples"), r.out.find("Gouda"));
  const std::string png = readAll(dir_ / "top.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");

  r = chart("hour", "hours.PDF");
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 24) << r.out;
  const std::string pdf = readAll(dir_ / "hours.PDF");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);

  // Another kind of file is a usage error, and nothing is written.
  r = chart("day", "days.svg");
  EXPECT_EQ(r.exitCode, 2) << describe(r);
  EXPECT_NE(r.err.find("days.svg"), std::string::npos) << describe(r);
  EXPECT_FALSE(fs::exists(dir_ / "days.svg"));
}

}  // namespace
}  // namespace steelyard::jobs

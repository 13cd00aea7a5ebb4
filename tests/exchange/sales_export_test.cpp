// Sales exports and the XML import: a journal exported and imported again
// keeps every transaction once, summaries through the shared writers, and
// bad files stop the import with their name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "content/sale_test_support.h"
#include "core/exchange/sales_export.h"
#include "store/db_test_support.h"

namespace steelyard::exchange {
namespace {

using namespace content::testing;
using content::SaleRecord;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class SalesExport : public store::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    SaleRecord a = sale(1, {{2016, 12, 31}, {23, 59, 58}});
    a.items = {item(1, 1001, money(800), Amount::fromUnits(12500), money(1000), true),
               item(2, 3001, money(220), Amount::fromWhole(2), money(440))};
    a.items[0].discount = money(100);
    a.items[1].pluName = "Rye bread";
    a.payments = {payment(1, 1, money(1340))};
    a.payments[0].serialNumber.clear();
    SaleRecord b = sale(2, {{2017, 1, 1}, {0, 0, 1}}, content::kSaleTypeReturn);
    b.stall.clear();
    b.items = {item(1, 3001, money(220), Amount::fromWhole(1), money(220))};
    const SaleRecord all[] = {a, b};
    storeSales(conn(), all);
    filter.begin = "2016-01-01 00:00:00";
    filter.end = "2017-12-31 23:59:59";
  }

  // Lines and payments as one comparable text.
  std::string contents(store::Connection& c) {
    std::string out;
    SQLite::Statement q(
        c.db(),
        "select group_concat(r, ';') from (select UID || ',' || SNO || ',' || DAT || ',' || PID || ',' "
        "|| CID || ',' || SIGN as r from POS_HEAD order by UID)");
    q.executeStep();
    out += q.getColumn(0).getString() + "|";
    SQLite::Statement d(
        c.db(),
        "select group_concat(r, ';') from (select UID || ',' || ID || ',' || STATUS || ',' || PLUNO || "
        "',' || PLUNAME || ',' || QTY || ',' || SLPRC || ',' || NETAMT || ',' || DISAMT as r "
        "from POS_DETAIL order by UID, ID)");
    d.executeStep();
    out += d.getColumn(0).getString() + "|";
    SQLite::Statement p(
        c.db(), "select group_concat(UID || ',' || PMID || ',' || PMAMT || ',' || PMNO, ';') from POS_PAY");
    p.executeStep();
    return out + p.getColumn(0).getString();
  }

  SalesFilter filter;
};

TEST_F(SalesExport, AnExportedJournalImportsIntoAnotherDatabaseUnchangedAndTwiceStillOnce) {
  const auto file = folder.path() / "journal.xml";
  EXPECT_EQ(exportSalesJournal(conn(), filter, file.string()), 2u);
  const std::string xml = readFile(file);
  EXPECT_NE(xml.find("<tran_items>"), std::string::npos);
  EXPECT_NE(xml.find("<SLAMT>10</SLAMT>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<NETAMT>9</NETAMT>"), std::string::npos);
  EXPECT_EQ(xml.find("<SID></SID>"), std::string::npos) << "an empty value has no element";

  store::testing::TempFolder other;
  store::Database second(other.path() / "DB" / "MainData.db");
  second.CreateDatabaseIfMissing();
  EXPECT_EQ(importSalesXml(second.mainConnection(), {file.string(), file.string()}), 4u);
  // The import takes PMNO but the journal has no PMSNO: it stays NULL.
  EXPECT_EQ(contents(second.mainConnection()), contents(conn()));
  SQLite::Statement nulls(second.mainConnection().db(), "select count(*) from POS_PAY where PMSNO is null");
  nulls.executeStep();
  EXPECT_EQ(nulls.getColumn(0).getInt(), 1);
}

TEST_F(SalesExport, AMalformedFileStopsTheImportByNameAndEarlierFilesStay) {
  const auto good = folder.path() / "good.xml";
  exportSalesJournal(conn(), filter, good.string());
  conn().exec("delete from POS_HEAD; delete from POS_DETAIL; delete from POS_PAY");
  const auto bad = folder.path() / "bad.xml";
  writeFile(bad, "<tran_items><tran_item><PID>3</PID></tran_items>");
  const std::string message = store::testing::messageOf([&] {
    importSalesXml(conn(), {good.string(), bad.string()});
  });
  EXPECT_NE(message.find("bad.xml"), std::string::npos) << message;
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2) << "the first file committed";
}

TEST_F(SalesExport, AStoppedExportWritesNoFileAndAStoppedImportKeepsTheFilesBefore) {
  const auto journal = folder.path() / "journal.xml";
  std::vector<std::pair<std::size_t, std::size_t>> told;
  const std::string stopped = store::testing::messageOf([&] {
    exportSalesJournal(conn(), filter, journal.string(), [&](std::size_t done, std::size_t total) {
      told.emplace_back(done, total);
      return done < 1;  // stop at the second transaction
    });
  });
  EXPECT_EQ(stopped, "已取消.");
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
  EXPECT_FALSE(std::filesystem::exists(journal));

  exportSalesJournal(conn(), filter, journal.string());
  conn().exec("delete from POS_HEAD; delete from POS_DETAIL; delete from POS_PAY");
  const std::string message = store::testing::messageOf([&] {
    importSalesXml(conn(), {journal.string(), journal.string()},
                   [](std::size_t fileNo, std::size_t files) { return files == 2 && fileNo < 1; });
  });
  EXPECT_EQ(message, "已取消.");
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2) << "the first file committed";
}

TEST_F(SalesExport, ExternalEntitiesAreNeverRead) {
  const auto secret = folder.path() / "secret.txt";
  writeFile(secret, "TOPSECRET");
  const auto file = folder.path() / "entity.xml";
  writeFile(file, "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() +
                      "\">]><tran_items><tran_item><PID>1</PID><DAT>2017-01-01 00:00:00</DAT><SNO>5</SNO>"
                      "<VIPNAME>&x;</VIPNAME></tran_item></tran_items>");
  try {
    importSalesXml(conn(), {file.string()});
  } catch (const std::exception&) {
  }
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where VIPNAME like '%TOPSECRET%'"), 0);
}

TEST_F(SalesExport, SummariesGoThroughTheSharedWritersWithoutAHeaderRowInCsv) {
  const auto csv = folder.path() / "plu.csv";
  EXPECT_EQ(exportSalesSummary(conn(), SalesReport::ByPlu, filter, csv.string(), ExportFormat::Csv), 2u);
  const std::string text = readFile(csv);
  EXPECT_EQ(text.rfind("1001,\"PLU 1001\",R1001,", 0), 0u) << text;
  EXPECT_NE(text.find("3001,\"Rye bread\",R3001,"), std::string::npos) << text;

  const auto xls = folder.path() / "scale.xls";
  exportSalesSummary(conn(), SalesReport::ByScale, filter, xls.string(), ExportFormat::Excel);
  EXPECT_NE(readFile(xls).find("Workbook"), std::string::npos);
  const auto xml = folder.path() / "clerk.xml";
  exportSalesSummary(conn(), SalesReport::ByClerk, filter, xml.string(), ExportFormat::Xml);
  EXPECT_NE(readFile(xml).find("dataroot"), std::string::npos);

  // A real spreadsheet program reads the workbook back, where one is installed.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
  const std::string cmd = "cd " + folder.path().string() +
                          // a profile of its own: another running instance would take the job over
                          " && soffice -env:UserInstallation=file://" + folder.path().string() +
                          "/office --headless --convert-to csv scale.xls >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(readFile(folder.path() / "scale.csv").find("12.2"), std::string::npos);
}

}  // namespace
}  // namespace steelyard::exchange

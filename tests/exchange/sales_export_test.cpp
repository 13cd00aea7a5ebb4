// Sales exports and the XML import: a journal exported and imported again
// keeps every transaction once, summaries through the shared writers, and
// bad files stop the import with their name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "content/sale_test_support.h"
#include "core/exchange/sales_export.h"
#include "core/i18n/codepage.h"
#include "core/i18n/error.h"
#include "store/db_test_support.h"

namespace steelyard::exchange {
namespace {

using namespace content::testing;
using content::SaleRecord;

// Reads in binary mode so the bytes come back exactly as written, with no line-end translation,
// which the byte checks on CSV and XML output below rely on.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes in binary mode and truncates, so raw GBK bytes and single bytes such as 0x81 reach the
// disk unchanged, and each case in a loop replaces the previous file.
void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Each test starts from a database holding two transactions, a sale just before the new year and a
// return just after it, plus a filter whose range covers both.
class SalesExport : public store::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The first line is weighed: 1.250 at 8.00 makes a gross of 10.00. The second line is two
    // counted loaves at 2.20, which makes 4.40.
    SaleRecord a = sale(1, {{2016, 12, 31}, {23, 59, 58}});
    a.items = {item(1, 1001, money(800), Amount::fromUnits(12500), money(1000), true),
               item(2, 3001, money(220), Amount::fromWhole(2), money(440))};
    // The 1.00 discount on the weighed line is why its journal element reads SLAMT 10 while NETAMT
    // reads 9.
    a.items[0].discount = money(100);
    // The PLU summary CSV must carry this line's own name, as the summary test checks.
    a.items[1].pluName = "Rye bread";
    a.payments = {payment(1, 1, money(1340))};
    // An emptied value must produce no element in the exported journal, as the first test checks
    // with SID.
    a.payments[0].serialNumber.clear();
    // One second past midnight on 1 January, so the fixture's range has to cross the year to take
    // in both transactions.
    SaleRecord b = sale(2, {{2017, 1, 1}, {0, 0, 1}}, content::kSaleTypeReturn);
    b.stall.clear();
    b.items = {item(1, 3001, money(220), Amount::fromWhole(1), money(220))};
    const SaleRecord all[] = {a, b};
    storeSales(conn(), all);
    // The range is inclusive and spans both years, so the journal export and the PLU summary each
    // count two.
    filter.begin = "2016-01-01 00:00:00";
    filter.end = "2017-12-31 23:59:59";
  }

  // Lines and payments as one comparable text.
  std::string contents(store::Connection& c) {
    // Heads, lines and payments are joined into one string with ';' between rows and '|' between
    // tables, so that two databases compare as plain text. Heads and lines are ordered by UID and
    // line ID so insertion order does not matter. Only the listed columns take part in the
    // comparison.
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

// A return of 2 from the export counts transactions, not lines.
TEST_F(SalesExport, AnExportedJournalImportsIntoAnotherDatabaseUnchangedAndTwiceStillOnce) {
  const auto file = folder.path() / "journal.xml";
  EXPECT_EQ(exportSalesJournal(conn(), filter, file.string()), 2u);
  const std::string xml = readFile(file);
  EXPECT_NE(xml.find("<tran_items>"), std::string::npos);
  EXPECT_NE(xml.find("<SLAMT>10</SLAMT>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<NETAMT>9</NETAMT>"), std::string::npos);
  EXPECT_EQ(xml.find("<SID></SID>"), std::string::npos) << "an empty value has no element";

  // The second database lives in its own temporary folder and starts empty.
  store::testing::TempFolder other;
  store::Database second(other.path() / "DB" / "MainData.db");
  second.CreateDatabaseIfMissing();
  // The same file is read twice and the count covers every transaction read, 2 + 2 = 4. The
  // comparison below still matches the source exactly, so the second read adds no rows.
  EXPECT_EQ(importSalesXml(second.mainConnection(), {file.string(), file.string()}), 4u);
  // The import takes PMNO but the journal has no PMSNO: it stays NULL.
  EXPECT_EQ(contents(second.mainConnection()), contents(conn()));
  // PMSNO is not part of contents(), so its NULL is counted here on its own.
  SQLite::Statement nulls(second.mainConnection().db(), "select count(*) from POS_PAY where PMSNO is null");
  nulls.executeStep();
  EXPECT_EQ(nulls.getColumn(0).getInt(), 1);
}

TEST_F(SalesExport, AMalformedFileStopsTheImportByNameAndEarlierFilesStay) {
  const auto good = folder.path() / "good.xml";
  exportSalesJournal(conn(), filter, good.string());
  // The tables are emptied so that the count below shows only what good.xml brought back.
  conn().exec("delete from POS_HEAD; delete from POS_DETAIL; delete from POS_PAY");
  const auto bad = folder.path() / "bad.xml";
  // The tran_item is never closed, so the file is not well-formed XML.
  writeFile(bad, "<tran_items><tran_item><PID>3</PID></tran_items>");
  const std::string message = store::testing::messageOf([&] {
    importSalesXml(conn(), {good.string(), bad.string()});
  });
  EXPECT_NE(message.find("bad.xml"), std::string::npos) << message;
  // good.xml was read before the failure and kept its two transactions, so each file is committed
  // on its own.
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2) << "the first file committed";
}

// A file of two transactions whose second is changed by `from` -> `to`.
std::string twoTransactions(const std::string& from = {}, const std::string& to = {}) {
  // The second transaction holds every field the error cases edit: SNO, DAT, PID, CID, one detail
  // item and one pay item.
  const std::string second =
      "<tran_item><SNO>18</SNO><DAT>2016-09-09 12:30:45</DAT><PID>3</PID><CID>2</CID>"
      "<detail_items><detail_item><ID>1</ID><PLUNO>1001</PLUNO><QTY>1.5</QTY><NETAMT>3</NETAMT></detail_item>"
      "</detail_items><pay_items><pay_item><ID>1</ID><PMID>1</PMID><PMAMT>3</PMAMT></pay_item></pay_items>"
      "</tran_item>";
  std::string changed = second;
  // Only the first occurrence inside the second transaction is replaced, so the first transaction
  // stays valid and every expected message names transaction 2.
  if (!from.empty()) changed.replace(changed.find(from), from.size(), to);
  // The first transaction has SNO 17 under the same PID and DAT, so the two UIDs differ only in
  // their last part: 3-20160909123045-17 and -18.
  return "<tran_items><tran_item><SNO>17</SNO><DAT>2016-09-09 12:30:45</DAT><PID>3</PID></tran_item>" +
         changed + "</tran_items>";
}

TEST_F(SalesExport, AValueItsColumnCannotHoldRefusesTheFileNamingTransactionAndField) {
  using mainconsts::Id;
  const auto file = folder.path() / "sales.xml";
  // Each case pairs an edit with the message identifier, the field path and the offending value.
  // Paths of line and payment fields are counted from 1, as in detail_item[1].
  const struct {
    std::string from, to;
    Id id;
    std::string field, value;
  } cases[] = {
      {"<SNO>18</SNO>", "<SNO>abc</SNO>", Id::err_sales_xml_value_invalid, "SNO", "abc"},
      {"<PID>3</PID>", "<PID>3.5</PID>", Id::err_sales_xml_value_invalid, "PID", "3.5"},
      {"<CID>2</CID>", "<CID>1e999</CID>", Id::err_sales_xml_value_invalid, "CID", "1e999"},
      {"<QTY>1.5</QTY>", "<QTY>1,5</QTY>", Id::err_sales_xml_value_invalid, "detail_items/detail_item[1]/QTY",
       "1,5"},
      {"<PMAMT>3</PMAMT>", "<PMAMT>NaN</PMAMT>", Id::err_sales_xml_value_invalid,
       "pay_items/pay_item[1]/PMAMT", "NaN"},
      {"<PID>3</PID>", "", Id::err_sales_xml_value_missing, "PID", ""},
      {"<DAT>2016-09-09 12:30:45</DAT>", "", Id::err_sales_xml_value_missing, "DAT", ""},
      {"<SNO>18</SNO>", "<SNO></SNO>", Id::err_sales_xml_value_missing, "SNO", ""},
      {"<ID>1</ID><PLUNO>", "<PLUNO>", Id::err_sales_xml_value_missing, "detail_items/detail_item[1]/ID", ""},
      {"2016-09-09 12:30:45", "09/09/2016 12:30:45", Id::err_sales_xml_date_invalid, "DAT",
       "09/09/2016 12:30:45"},
      {"2016-09-09 12:30:45", "2016-09-09", Id::err_sales_xml_date_invalid, "DAT", "2016-09-09"},
      {"2016-09-09 12:30:45", "2016-02-30 12:30:45", Id::err_sales_xml_date_invalid, "DAT",
       "2016-02-30 12:30:45"},
  };
  // A snapshot of the fixture's rows. After every refused file the database must still equal it.
  const std::string before = contents(conn());
  for (const auto& c : cases) {
    writeFile(file, twoTransactions(c.from, c.to));
    // The message for a missing value takes only the transaction number and field. The other
    // messages also quote the value as written.
    const std::string reason = c.id == Id::err_sales_xml_value_missing
                                   ? Exception::formatCatalog(c.id, 2, c.field)
                                   : Exception::formatCatalog(c.id, 2, c.field, c.value);
    // The per-transaction reason is wrapped in a message that names the file's full path.
    EXPECT_EQ(store::testing::messageOf([&] { importSalesXml(conn(), {file.string()}); }),
              Exception::formatCatalog(Id::err_sales_xml_file, file.string(), reason));
    EXPECT_EQ(contents(conn()), before) << "nothing of the file is kept: " << c.to;
  }
  // The file as it should be: both transactions under the collection's key.
  writeFile(file, twoTransactions());
  // The unedited file imports both transactions.
  EXPECT_EQ(importSalesXml(conn(), {file.string()}), 2u);
  // Each UID is built from PID, the DAT digits and SNO joined by '-': 3, 20160909123045 and 17
  // give 3-20160909123045-17.
  EXPECT_EQ(
      scalar("select count(*) from POS_HEAD where UID in ('3-20160909123045-17', '3-20160909123045-18')"), 2);
  // The QTY of 1.5 is stored as a number, so an exact numeric comparison finds the line.
  EXPECT_EQ(scalar("select count(*) from POS_DETAIL where UID = '3-20160909123045-18' and QTY = 1.5"), 1);
}

TEST_F(SalesExport, TheDeclaredEncodingIsHonoured) {
  using mainconsts::Id;
  const auto file = folder.path() / "gbk.xml";
  const std::string tran =
      "<tran_items><tran_item><SNO>5</SNO><DAT>2016-09-09 12:30:45</DAT><PID>3</PID><detail_items>"
      "<detail_item><ID>1</ID><PLUNAME>苹果</PLUNAME></detail_item></detail_items></tran_item></tran_items>";
  // The declaration is ASCII while the body is GBK bytes, so the name reads back correctly only if
  // the importer decodes by the declared encoding.
  writeFile(file, "<?xml version=\"1.0\" encoding=\"GBK\"?>" + i18n::convert(tran, "UTF-8", "GBK"));
  EXPECT_EQ(importSalesXml(conn(), {file.string()}), 1u);
  SQLite::Statement q(conn().db(), "select PLUNAME from POS_DETAIL where UID = '3-20160909123045-5'");
  ASSERT_TRUE(q.executeStep());
  // The name comes out of the database as the same UTF-8 text that went into the conversion.
  EXPECT_EQ(q.getColumn(0).getString(), "苹果");

  // A byte that is no GBK text, and GBK bytes in a file that declares nothing (UTF-8).
  const std::string declared = "<?xml version='1.0' encoding='GBK'?>";
  writeFile(file, declared + "<tran_items>\x81\x20</tran_items>");
  // This is the zero-based offset of the bad byte: the 36-byte declaration plus the 12 bytes of
  // "<tran_items>" gives 48.
  const auto where = static_cast<int>(declared.size() + std::string("<tran_items>").size());
  EXPECT_EQ(store::testing::messageOf([&] { importSalesXml(conn(), {file.string()}); }),
            Exception::formatCatalog(
                Id::err_sales_xml_file, file.string(),
                Exception::formatCatalog(Id::sys_codepage_read_error, std::string("GBK"), where)));
  // The same GBK bytes without a declaration are read as UTF-8 and fail. Only the file prefix of
  // the message and a mention of UTF-8 are checked.
  writeFile(file, i18n::convert(tran, "UTF-8", "GBK"));
  const std::string message = store::testing::messageOf([&] { importSalesXml(conn(), {file.string()}); });
  EXPECT_TRUE(message.starts_with(Exception::formatCatalog(Id::err_sales_xml_file, file.string(), "")) &&
              message.find("UTF-8") != std::string::npos)
      << message;
  // The transaction from the first successful import is still there exactly once, so the two
  // refused files changed nothing.
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where UID = '3-20160909123045-5'"), 1);
}

// Both directions accept a callback whose false return stops the work.
TEST_F(SalesExport, AStoppedExportWritesNoFileAndAStoppedImportKeepsTheFilesBefore) {
  const auto journal = folder.path() / "journal.xml";
  std::vector<std::pair<std::size_t, std::size_t>> told;
  const std::string stopped = store::testing::messageOf([&] {
    // The export calls the callback with (done, total) before each transaction. Returning false at
    // done 1 stops it before the second transaction is written.
    exportSalesJournal(conn(), filter, journal.string(), [&](std::size_t done, std::size_t total) {
      told.emplace_back(done, total);
      return done < 1;  // stop at the second transaction
    });
  });
  // A stop surfaces as an exception with this fixed message, which is compared byte for byte.
  EXPECT_EQ(stopped, "已取消.");
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
  // Although one transaction had been processed, no file appears at the target path.
  EXPECT_FALSE(std::filesystem::exists(journal));

  exportSalesJournal(conn(), filter, journal.string());
  conn().exec("delete from POS_HEAD; delete from POS_DETAIL; delete from POS_PAY");
  const std::string message = store::testing::messageOf([&] {
    // The import calls the callback with (file number, file count). It returns true only for file
    // 0 of 2, so the second copy is never read.
    importSalesXml(conn(), {journal.string(), journal.string()},
                   [](std::size_t fileNo, std::size_t files) { return files == 2 && fileNo < 1; });
  });
  EXPECT_EQ(message, "已取消.");
  // The first copy had already been committed with its two transactions.
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2) << "the first file committed";
}

TEST_F(SalesExport, ExternalEntitiesAreNeverRead) {
  const auto secret = folder.path() / "secret.txt";
  writeFile(secret, "TOPSECRET");
  const auto file = folder.path() / "entity.xml";
  // The document declares an external entity that refers to the other file and uses it inside
  // VIPNAME.
  writeFile(file, "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() +
                      "\">]><tran_items><tran_item><PID>1</PID><DAT>2017-01-01 00:00:00</DAT><SNO>5</SNO>"
                      "<VIPNAME>&x;</VIPNAME></tran_item></tran_items>");
  // Whether the import throws or succeeds is not part of this check, so any exception is
  // swallowed.
  try {
    importSalesXml(conn(), {file.string()});
  } catch (const std::exception&) {
  }
  // No stored VIPNAME may contain the text of the referenced file.
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where VIPNAME like '%TOPSECRET%'"), 0);
}

TEST_F(SalesExport, SummariesGoThroughTheSharedWritersWithoutAHeaderRowInCsv) {
  const auto csv = folder.path() / "plu.csv";
  // The PLU summary has one row per PLU, 1001 and 3001, and the returned count is that row count.
  EXPECT_EQ(exportSalesSummary(conn(), SalesReport::ByPlu, filter, csv.string(), ExportFormat::Csv), 2u);
  const std::string text = readFile(csv);
  // A match at position 0 means the first line is already data for PLU 1001, with no heading line
  // before it.
  EXPECT_EQ(text.rfind("1001,\"PLU 1001\",R1001,", 0), 0u) << text;
  EXPECT_NE(text.find("3001,\"Rye bread\",R3001,"), std::string::npos) << text;

  const auto xls = folder.path() / "scale.xls";
  exportSalesSummary(conn(), SalesReport::ByScale, filter, xls.string(), ExportFormat::Excel);
  // "Workbook" marks the Excel XML writer's root element, and "dataroot" below marks the Access
  // XML writer's root.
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
  // The conversion writes scale.csv next to scale.xls, inside the test folder.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The scale summary's gross for the one machine is 10.00 + 4.40 - 2.20 = 12.2, so finding it
  // proves the cells were read as values.
  EXPECT_NE(readFile(folder.path() / "scale.csv").find("12.2"), std::string::npos);
}

}  // namespace
}  // namespace steelyard::exchange

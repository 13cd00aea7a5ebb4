// The PLU import from delimited and fixed-width text files and from an ODBC
// data source, into a real database.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/content/plu_defaults.h"
#include "core/content/plu_pictures.h"
#include "core/content/plu_table.h"
#include "core/exchange/plu_export.h"
#include "core/exchange/plu_import.h"
#include "core/exchange/plu_import_source.h"
#include "core/i18n/error.h"
#include "exchange_test_support.h"

namespace steelyard::exchange {
namespace {

using namespace testing;
using content::findPlu;
using link::Amount;

// Every test starts with four source columns mapped in order: PLU number, name, weighed flag and
// price at positions 0 to 3; tests map more columns as they need them.
class PluImportTest : public StationTest {
 protected:
  PluImportTest() {
    map("PLU", 0);
    map("PLUNAME", 1);
    map("WGHFlag", 2);
    map("PRICE", 3);
  }
  // The import part of the fixture's own settings object, which every RunPLUImport call is given.
  store::TImportConfig& config() { return settings.ImportConfig; }
  // Enables one import item and sets its place. Sequence is the column index in a delimited line;
  // Start and Width are byte offsets in a fixed-width line, where Sequence is -1 and a Width of 0
  // reads to the end of the line.
  void map(const char* item, int sequence, int start = 0, int width = 0) {
    auto* i = config().Item(item);
    i->SetEnabled(true);
    i->Sequence = sequence;
    i->Start = start;
    i->Width = width;
  }
  // Writes the bytes to plu.txt in the data folder, points the import at it, and returns the
  // number of PLUs the import reports.
  std::size_t importText(const std::string& bytes, PluImportKind kind = PluImportKind::Merge) {
    config().FileName = writeFile("plu.txt", bytes);
    return RunPLUImport(conn(), configFile(), settings, kind);
  }
  // Counts the rows of a table by name, to show how many rows an import left behind.
  long long count(const char* table) {
    SQLite::Statement q(conn().db(), std::string("select count(*) from ") + table);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }

  // Kept apart from config.dat; the import is given both this object and configFile().
  store::TXDBConfig settings;
};

TEST_F(PluImportTest, CommaLineCreatesThePluWithPriceInHundredthsWhenAsked) {
  // The same line is imported under both PriceM100 settings.
  for (const bool m100 : {false, true}) {
    config().PriceM100 = m100;
    EXPECT_EQ(importText("1001,Apples,0,5.5\r\n"), 1u);
    const auto plu = findPlu(conn(), 1001);
    ASSERT_TRUE(plu);
    EXPECT_EQ(plu->PLUNAME, "Apples");
    EXPECT_EQ(plu->MARK, 0);
    EXPECT_EQ(plu->SLPRC, m100 ? Amount::fromUnits(550) : Amount::fromUnits(55000));
    EXPECT_EQ(plu->BCDTYP, 2);  // weighed, BCDTYPForWeight on
    // 268 | 16 | 32 | 64 is 380, the STATUS the export fixture writes.
    EXPECT_EQ(plu->STATUS, 268 | 16 | 32 | 64);
  }
}

TEST_F(PluImportTest, SeparatorsFullWidthCommasAndBlankLines) {
  config().SplitterIndex = 9;  // "|"
  // The full-width comma splits a line as well as "|", and neither the empty line nor the line of
  // spaces becomes a PLU, so two PLUs are imported.
  EXPECT_EQ(importText("1001，Pears，1，2\n\n   \n1002|Plums，1|3\n"), 2u);
  EXPECT_EQ(findPlu(conn(), 1001)->PLUNAME, "Pears");
  EXPECT_EQ(findPlu(conn(), 1002)->SLPRC, Amount::fromWhole(3));
  EXPECT_EQ(findPlu(conn(), 1002)->BCDTYP, 2);  // not weighed, BCDTYPForNoneWeight on
}

TEST_F(PluImportTest, GbkLineIsDecodedBeforeItIsSplit) {
  CodePage gbk("GBK");
  config().SplitterIndex = 9;  // "|", also the second byte of "亅" in GBK
  map("PLTable", 4);
  // Converted to GBK bytes, the line holds "|" inside 亅. Splitting the raw bytes would cut the
  // name there, so it comes out whole only if the line is decoded first.
  importText(i18n::convert("1001|亅字|0|1|盐;糖\r\n", "UTF-8", "GBK"));
  const auto plu = findPlu(conn(), 1001);
  EXPECT_EQ(plu->PLUNAME, "亅字");
  // A ';' in the ingredients column is stored as CR LF.
  EXPECT_EQ(plu->INGRE, "盐\r\n糖");
}

TEST_F(PluImportTest, BarcodesStatusBitsAndUntouchedColumnsOfAnExistingPlu) {
  // PLU 7 already exists with an item code and tare, neither of which is mapped, so the import
  // must leave them as they were.
  content::PluRecord old;
  old.PLUNO = 7;
  old.ITEMCODE = "A-7";
  old.TARE = 15;
  old.STATUS = content::plu_status::SaleBlocked;  // rebuilt by the import
  content::replacePlu(conn(), old);
  map("BCDList", 4);
  map("EnableDisc", 5);
  map("OpenPrice", 6);
  // Barcodes are split at both ';' and ' '. EnableDisc 0 clears the discount bit and OpenPrice 1
  // sets the open-price bit, while the existing sale-blocked bit is cleared because STATUS is
  // rebuilt.
  importText("7,Fish,1,9.9,111;222 333,0,1\n");
  const auto plu = findPlu(conn(), 7);
  EXPECT_EQ(plu->ITEMCODE, "A-7");
  EXPECT_EQ(plu->TARE, 15);
  EXPECT_EQ(plu->barcodes, (std::vector<std::string>{"111", "222", "333"}));
  EXPECT_EQ(plu->STATUS & content::plu_status::DiscountAllowed, 0);
  EXPECT_NE(plu->STATUS & content::plu_status::OpenPrice, 0);
  EXPECT_EQ(plu->STATUS & content::plu_status::SaleBlocked, 0);
  EXPECT_GE(plu->RVER, 50001);
}

TEST_F(PluImportTest, AnErrorLeavesThePluTablesAsTheyWereAndNamesTheLine) {
  // PLU 1 is the baseline that each failing import below must leave untouched.
  importText("1,One,0,1\n");
  const auto before = findPlu(conn(), 1);
  // Each file has a good first line followed by a bad one, except the last, which fails on its
  // first line. Messages start with the line number, and range errors show the field's caption and
  // its allowed range.
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {"2,Two,0,1\n0,Zero,0,1\n", "第 2 行: PLUNO = 0"},
      {"2,Two,0,1\n3,Three,0,abc\n", "第 2 行: 字段 零售单价 的值 \"abc\" 不是有效的数值"},
      {std::string("2,Two,0,1\n3,\xFF\xFE,0,1\n"), "第 2 行: "},
      // Values the PLU record cannot carry, named by the field's caption.
      {"2,Two,0,1\n3,Three,0,100000000\n", "第 2 行: 零售单价: 100000000.00 超出 -999999.99..999999.99"},
      {"2,Two,3,1\n", "第 1 行: Property: 3 超出 0..2"},
  };
  for (const auto& c : cases) {
    try {
      importText(c.file);
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const Exception& e) {
      // Only the start of the message is checked, because the undecodable-bytes case gives just
      // the line prefix here.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
    EXPECT_EQ(count("XBAS_PLU_MAIN"), 1);
    EXPECT_EQ(findPlu(conn(), 1), before);
  }
  // A source file that does not exist also stops the import with an error.
  config().FileName = (folder.root() / "missing.txt").string();
  EXPECT_THROW(RunPLUImport(conn(), configFile(), settings), Exception);
}

TEST_F(PluImportTest, ASourceThatCannotBeReadStopsTheImportNamingItAndKeepsThePlus) {
  importText("1,One,0,1\n");
  const auto before = findPlu(conn(), 1);
  const std::string folderName = (folder.root() / "DB").string();
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {folderName, Exception::formatCatalog(mainconsts::Id::err_import_source_folder, folderName)},
      // Opens, but every read fails.
      {"/proc/self/mem",
       Exception::formatCatalog(mainconsts::Id::sys_file_read_error, std::string("/proc/self/mem"),
                                std::string(std::strerror(EIO)))},
  };
  // Each source is tried with both kinds, so even ReplaceAll must keep the existing PLUs when the
  // source cannot be read.
  for (const auto& c : cases) {
    for (const PluImportKind kind : {PluImportKind::Merge, PluImportKind::ReplaceAll}) {
      config().FileName = c.file;
      try {
        RunPLUImport(conn(), configFile(), settings, kind);
        ADD_FAILURE() << "no error for " << c.file;
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_EQ(count("XBAS_PLU_MAIN"), 1);
      EXPECT_EQ(findPlu(conn(), 1), before);
    }
  }
}

TEST_F(PluImportTest, AQuoteThatDoesNotCloseIsAnErrorNamingTheLine) {
  try {
    importText("6001,Tea,1,1\n6002,\"12 inch pizza,1,9.90\n");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              Exception::formatCatalog(mainconsts::Id::err_import_line, 2,
                                       Exception::formatCatalog(mainconsts::Id::err_import_quote_unclosed)));
  }
  EXPECT_EQ(count("XBAS_PLU_MAIN"), 0);
  // Closed quotes, a doubled one inside, still import.
  importText("6002,\"12 \"\"inch\"\" pizza\",1,9.90\n");
  // A doubled quote inside a quoted field stands for one quote character.
  EXPECT_EQ(findPlu(conn(), 6002)->PLUNAME, "12 \"inch\" pizza");
}

TEST_F(PluImportTest, LinesAreReadOneAtATimeAcrossChunksAndLineEnds) {
  // Lines longer than a read chunk, CR LF split across chunks, CR alone, a
  // last line without its end: the same lines as in memory.
  std::string text = std::string(70000, 'x') + "\r\n" + std::string(65535 - 2, 'y') + "\r\nz\rw\n\nlast";
  const std::vector<std::string> expected = {
      std::string(70000, 'x'), std::string(65533, 'y'), "z", "w", "", "last"};
  // One copy is read from disk and one from a string in memory; both must split into the same
  // lines.
  ImportTextFile file(writeFile("lines.txt", text), false);
  ImportTextFile memory(text, "lines.txt", false);
  for (ImportTextFile* f : {&file, &memory}) {
    // Six lines: the lone CR splits "z" from "w", the "\n\n" gives an empty line, and "last"
    // counts even without a line end.
    ASSERT_EQ(f->lineCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(f->line(i), expected[i]) << i;
    EXPECT_EQ(f->line(2), "z");  // back to an earlier line
  }
  ImportTextFile skipped("\xEF\xBB\xBFhead\nbody\n", "bom.txt", true);
  EXPECT_TRUE(skipped.utf8());
  EXPECT_EQ(skipped.lineCount(), 1u);
  EXPECT_EQ(skipped.line(0), "body");
  EXPECT_EQ(skipped.lineNumber(0), 2u);
}

TEST_F(PluImportTest, ProgressCountsEveryLineAndStoppingRollsTheImportBack) {
  importText("1,One,0,1\n");
  // Three lines, one of them blank: two PLUs are imported.
  config().FileName = writeFile("plu.txt", "2,Two,0,1\n\n3,Three,0,1\n");
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  EXPECT_EQ(RunPLUImport(conn(), configFile(), settings, PluImportKind::Merge,
                         [&](std::size_t done, std::size_t total) {
                           seen.emplace_back(done, total);
                           return true;
                         }),
            2u);
  // Progress counts every line of the file, the blank one included: one call at 0 and one after
  // each of the 3 lines.
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
  EXPECT_EQ(seen, expected);

  config().FileName = writeFile("plu.txt", "4,Four,0,1\n5,Five,0,1\n");
  for (const PluImportKind kind : {PluImportKind::Merge, PluImportKind::ReplaceAll}) {
    try {
      RunPLUImport(conn(), configFile(), settings, kind,
                   [](std::size_t done, std::size_t) { return done < 1; });
      ADD_FAILURE() << "not stopped";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                Exception::formatCatalog(mainconsts::Id::err_message_function_stopped));
    }
    EXPECT_EQ(count("XBAS_PLU_MAIN"), 3);
    EXPECT_FALSE(findPlu(conn(), 4));
  }
}

TEST_F(PluImportTest, OnlyTheRowsWrittenUseUpRowVersions) {
  // Reads CurrentRVer from config.dat itself, so it shows the counter the import saved.
  const auto counter = [this] {
    store::TXDBConfig c;
    c.loadFromFileOrRaise(configFile().string());
    return c.CurrentRVer.load();
  };
  importText("1,One,0,1\n");
  const std::int32_t before = counter();
  // The first line's PLU number "x" is invalid; the 2000 good lines after it still must not use up
  // any row versions once the import fails.
  std::string junk = "x,junk,0,1\n";
  for (int i = 0; i < 2000; ++i) junk += "9,Nine,0,1\n";
  for (const PluImportKind kind : {PluImportKind::Merge, PluImportKind::ReplaceAll}) {
    EXPECT_THROW(importText(junk, kind), Exception);
    EXPECT_EQ(counter(), before);
  }
  // Three lines, one of them blank: two rows, two versions.
  EXPECT_EQ(importText("2,Two,0,1\n\n3,Three,0,1\n"), 2u);
  // Two rows written add 2 to the counter, and PLU 3, written last, carries the last version
  // handed out.
  EXPECT_EQ(counter(), before + 2);
  EXPECT_EQ(findPlu(conn(), 3)->RVER, before + 2);
}

TEST_F(PluImportTest, StartUpImportReplacesAllPlusOnlyWhenItSucceeds) {
  importText("1,One,0,1\n2,Two,0,1\n");
  const std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  content::putPicture(conn(), 2, picture);
  EXPECT_THROW(importText("3,Three,0,1\n0,Zero,0,1\n", PluImportKind::ReplaceAll), Exception);
  EXPECT_EQ(count("XBAS_PLU_MAIN"), 2);
  EXPECT_EQ(content::pluPicture(conn(), 2), picture);
  // Deleted as 全部删除 deletes: the picture of PLU 2 does not come back
  // with a new PLU 2.
  importText("3,Three,0,1\n2,New two,0,1\n", PluImportKind::ReplaceAll);
  EXPECT_EQ(count("XBAS_PLU_MAIN"), 2);
  EXPECT_TRUE(findPlu(conn(), 3));
  // After a successful ReplaceAll, the new PLU 2 has no picture and the picture table is empty.
  EXPECT_FALSE(content::pluPicture(conn(), 2));
  EXPECT_EQ(count("XBAS_PLU_GRAPH"), 0);
}

TEST_F(PluImportTest, FixedWidthPositionsCountBytesAndMarkersSplitTheTexts) {
  CodePage gbk("GBK");
  config().SourceIsWidthed = true;
  // Byte positions: PLU number in bytes 0 to 5, weighed flag in byte 6, price in bytes 7 to 12,
  // and the name from byte 13 to the end of the line.
  map("PLU", -1, 0, 6);
  map("WGHFlag", -1, 6, 1);
  map("PRICE", -1, 7, 6);
  map("PLUNAME", -1, 13);
  // Ingredients and special information have no bytes of their own; the expectations show they are
  // taken from the name's text, after '@' and after DscStart.
  map("PLTable", -1, 0);
  map("Spec", -1, 0);
  config().DscStart = "#";
  const std::string lines =
      "001001"
      "0"
      "  12.5"
      "苹果@盐;糖#新鲜;当日\r\n"
      "001002"
      "1"
      "   3.2"
      "面包@面粉;水\r\n";
  // The positions count GBK bytes, so the Chinese text after byte 13 does not shift the numeric
  // fields.
  importText(i18n::convert(lines, "UTF-8", "GBK"));
  auto plu = findPlu(conn(), 1001);
  EXPECT_EQ(plu->PLUNAME, "苹果");
  // "  12.5" is read as 12.5, which is 125000 units.
  EXPECT_EQ(plu->SLPRC, Amount::fromUnits(125000));
  EXPECT_EQ(plu->INGRE, "盐\r\n糖");
  EXPECT_EQ(plu->DSC, "新鲜\r\n当日");
  // PLU 1002's text holds no '#', so its special information is empty.
  EXPECT_EQ(findPlu(conn(), 1002)->DSC, "");

  // Both markers "@": a line holding only ingredients has no special information.
  config().DscStart = "@";
  importText(i18n::convert("0010030     1面包@面粉\r\n", "UTF-8", "GBK"));
  plu = findPlu(conn(), 1003);
  EXPECT_EQ(plu->INGRE, "面粉");
  EXPECT_EQ(plu->DSC, "");

  // A blank line is a record too: it has no PLU number.
  EXPECT_THROW(importText("0010041     1Tea\r\n\r\n"), Exception);
  EXPECT_FALSE(findPlu(conn(), 1004));
}

TEST_F(PluImportTest, ExportedCsvImportsBack) {
  CodePage gbk("GBK");
  for (int no : {5, 6}) {
    content::PluRecord plu = content::newPluRecord(settings);
    plu.PLUNO = no;
    // Quotes, a comma and a Chinese character in the name test the CSV quoting and the GBK round
    // trip.
    plu.PLUNAME = "Ham \"Iberico\", 片" + std::to_string(no);
    plu.INGRE = "A\r\nB";
    plu.DSC = "x\ny";
    plu.SLPRC = Amount::fromUnits(129900);
    plu.TARE = 12;
    namespace status = content::plu_status;
    plu.STATUS = status::PrintSaleDate | status::PrintSaleTime | status::DiscountAllowed | status::OpenPrice;
    content::replacePlu(conn(), plu);
  }
  const std::string file = (folder.root() / "plu.csv").string();
  ExportPLUList(conn(), file, ExportFormat::Csv);
  const auto before5 = findPlu(conn(), 5), before6 = findPlu(conn(), 6);
  // Emptying the table makes the import recreate both PLUs from the file alone.
  conn().exec("delete from XBAS_PLU_MAIN");

  // Skips the CSV's heading line.
  config().FirstIgnore = true;
  config().FileName = file;
  // The export's columns by position.
  const std::pair<const char*, int> columns[] = {
      {"PLU", 1},         {"WGHFlag", 2},        {"PLUNAME", 4},         {"PRICE", 7},
      {"PWGH", 18},       {"PLTable", 25},       {"Spec", 26},           {"EnableSDay", 30},
      {"EnableSTim", 31}, {"EnableVldTime", 32}, {"EnablePackDate", 33}, {"EnablePackTime", 34},
      {"OpenPrice", 35},  {"EnableDisc", 36},    {"EnableMAXPRC", 38}};
  for (const auto& [item, sequence] : columns) map(item, sequence);
  // Both exported PLUs import.
  EXPECT_EQ(RunPLUImport(conn(), configFile(), settings), 2u);
  auto after = findPlu(conn(), 5);
  EXPECT_EQ(after->PLUNAME, before5->PLUNAME);
  EXPECT_EQ(after->SLPRC, before5->SLPRC);
  EXPECT_EQ(after->TARE, 12);
  EXPECT_EQ(after->INGRE, "A\r\nB");
  EXPECT_EQ(after->DSC, "x\r\ny");
  // STATUS round-trips through the exported flag columns.
  EXPECT_EQ(after->STATUS, before5->STATUS);
  EXPECT_EQ(findPlu(conn(), 6)->PLUNAME, before6->PLUNAME);
}

TEST_F(PluImportTest, OdbcDataSourceRowsImportByColumnName) {
  const auto source = folder.root() / "shop.db";
  {
    // A SQLite file serves as the ODBC data source; the block closes the database before the
    // import reads it.
    SQLite::Database db(source.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("create table ITEMS(CODE integer, NAME text, KIND integer, PRICE numeric, CODES text)");
    db.exec("insert into ITEMS values(501, '牛肉', 0, 45.8, '2001;2002')");
    db.exec("insert into ITEMS values(502, 'Milk', 1, 1.09, null)");
  }
  const auto ini = folder.root() / "odbc.ini";
  // odbc.ini names the data source "SteelyardShop" with the SQLite3 driver, and the ODBCINI
  // variable points the ODBC driver manager at this file.
  std::ofstream(ini) << "[SteelyardShop]\nDriver=SQLite3\nDatabase=" << source.string() << "\n";
  ::setenv("ODBCINI", ini.c_str(), 1);

  // With these settings the import reads the rows of the SQL query instead of a text file, and
  // matches items to columns by sourFieldName.
  config().ImportMode = 1;
  config().DBMIndex = 1;
  config().SetParam("ODBCDSN", "SteelyardShop");
  config().SQL = "select * from ITEMS order by CODE";
  const std::pair<const char*, const char*> columns[] = {
      {"PLU", "CODE"}, {"PLUNAME", "NAME"}, {"WGHFlag", "KIND"}, {"PRICE", "price"}, {"BCDList", "CODES"}};
  for (const auto& [item, column] : columns) {
    config().Item(item)->SetEnabled(true);
    config().Item(item)->sourFieldName = column;
  }
  EXPECT_EQ(RunPLUImport(conn(), configFile(), settings), 2u);
  const auto beef = findPlu(conn(), 501);
  EXPECT_EQ(beef->PLUNAME, "牛肉");
  // 45.8 is 458000 units.
  EXPECT_EQ(beef->SLPRC, Amount::fromUnits(458000));
  EXPECT_EQ(beef->barcodes, (std::vector<std::string>{"2001", "2002"}));
  // KIND 1 is not weighed, and gives the same barcode type 2 as the text import.
  EXPECT_EQ(findPlu(conn(), 502)->BCDTYP, 2);

  config().Item("ADDR")->SetEnabled(true);
  config().Item("ADDR")->sourFieldName = "ORIGIN";
  try {
    RunPLUImport(conn(), configFile(), settings);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // A mapped column missing from the query's result stops the import, naming record 1 and the
    // column.
    EXPECT_EQ(std::string(e.what()), "第 1 条记录: 源数据中没有字段 ORIGIN");
  }
  config().SetParam("ODBCDSN", "NoSuchSource");
  // An unknown data source name also makes the import throw.
  EXPECT_THROW(RunPLUImport(conn(), configFile(), settings), Exception);
}

}  // namespace
}  // namespace steelyard::exchange

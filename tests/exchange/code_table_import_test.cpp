#include <gtest/gtest.h>

#include "core/content/table_files.h"
#include "core/exchange/code_table_import.h"
#include "core/i18n/codepage.h"
#include "exchange_test_support.h"

namespace steelyard::exchange {
namespace {

using content::kBrandFile;
using content::kOriginFile;
using content::testing::messageOf;
using testing::CodePage;
using Rows = std::vector<std::vector<std::string>>;
using Id = mainconsts::Id;

class CodeTableImportTest : public testing::StationTest {
 protected:
  Rows rows(const content::TableFileLayout& layout) {
    Rows out;
    for (auto& r : content::listTableRows(conn(), layout)) out.push_back(r.cells);
    return out;
  }
  std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }
};

TEST_F(CodeTableImportTest, LinesBecomeNumberedRowsAndBlankOrCommalessLinesTakeNoNumber) {
  CodePage utf8("UTF-8");
  content::saveTableRow(conn(), kOriginFile, 0, {"9", "old", "gone"}, "0.00");
  const auto file = writeFile("addr.txt", "001,山东\r\n   \r\nno comma\r\n 002 ,河北, 石家庄\r\n003,\n");
  EXPECT_EQ(importCodeTable(conn(), kOriginFile, file), 3u);
  EXPECT_EQ(rows(kOriginFile),
            (Rows{{"1", "001", "山东"}, {"2", " 002 ", "河北, 石家庄"}, {"3", "003", ""}}));

  // A file without a row leaves the table unless the caller asks for the
  // empty table; brands go to their own table.
  const auto empty = writeFile("empty.txt", "  \nno comma\n");
  EXPECT_EQ(messageOf([&] { importCodeTable(conn(), kOriginFile, empty); }),
            Exception::formatCatalog(mainconsts::Id::err_import_empty, empty, std::string("XBAS_ADDR")));
  EXPECT_EQ(rows(kOriginFile).size(), 3u);
  EXPECT_EQ(importCodeTable(conn(), kOriginFile, empty, true), 0u);
  EXPECT_TRUE(rows(kOriginFile).empty());
  importCodeTable(conn(), kBrandFile, writeFile("band.txt", "B1,Acme"));
  EXPECT_EQ(rows(kBrandFile), (Rows{{"1", "B1", "Acme"}}));
}

TEST_F(CodeTableImportTest, NamesAreCutToHundredBytesOfTheFileOnAWholeCharacter) {
  const std::string han = "汉";  // two bytes in GBK, three in UTF-8
  const struct {
    const char* codePage;
    std::string line;  // UTF-8; written in the code page
    std::string name;
  } cases[] = {
      {"GBK", "1," + repeat(han, 60), repeat(han, 50)},
      // 1 + 49 characters fill 99 bytes; the 50th would end at byte 101.
      {"GBK", "2,a" + repeat(han, 60), "a" + repeat(han, 49)},
      {"UTF-8", "3," + repeat(han, 40), repeat(han, 33)},
      {"GBK", "4," + repeat("x", 120), repeat("x", 100)},
  };
  for (const auto& c : cases) {
    CodePage page(c.codePage);
    importCodeTable(conn(), kBrandFile, writeFile("b.txt", i18n::toSystem(c.line)));
    const Rows got = rows(kBrandFile);
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0][2], c.name) << c.codePage << ' ' << got[0][1];
  }
  // A file that starts with the UTF-8 byte-order mark is UTF-8 whatever the code page.
  CodePage gbk("GBK");
  importCodeTable(conn(), kBrandFile,
                  writeFile("bom.txt",
                            "\xEF\xBB\xBF"
                            "5,山东"));
  EXPECT_EQ(rows(kBrandFile), (Rows{{"1", "5", "山东"}}));
}

TEST_F(CodeTableImportTest, ABadLineNamesItsNumberAndLeavesTheTableAsItWas) {
  CodePage gbk("GBK");
  content::saveTableRow(conn(), kOriginFile, 0, {"1", "K", "kept"}, "0.00");
  const Rows before = rows(kOriginFile);

  // A code taken twice: line 4 is refused in the station's words (line 2 took no number).
  const std::string duplicate =
      messageOf([&] { importCodeTable(conn(), kOriginFile, writeFile("dup.txt", "A,a\n\nB,b\nA,again\n")); });
  EXPECT_EQ(duplicate.rfind(Exception::formatCatalog(Id::err_import_line, 4, ""), 0), 0u) << duplicate;
  EXPECT_NE(duplicate.find(Exception::formatCatalog(Id::err_store_origin_code_exists, "A")), std::string::npos)
      << duplicate;
  EXPECT_EQ(rows(kOriginFile), before);

  // Bytes that are no GBK text.
  const std::string invalid =
      messageOf([&] { importCodeTable(conn(), kOriginFile, writeFile("bad.txt", "A,a\nB,\x81\x20x\n")); });
  EXPECT_EQ(invalid.rfind(Exception::formatCatalog(Id::err_import_line, 2, ""), 0), 0u) << invalid;
  EXPECT_EQ(rows(kOriginFile), before);

  // A file that is not there changes nothing either.
  EXPECT_EQ(messageOf([&] { importCodeTable(conn(), kOriginFile, (folder.root() / "none.txt").string()); }),
            std::string(mainconsts::text(Id::err_message_sourcefile_notexists)));
  EXPECT_EQ(rows(kOriginFile), before);
}

}  // namespace
}  // namespace steelyard::exchange

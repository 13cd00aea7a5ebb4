// The PLU export in its three formats from a real database.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <SQLiteCpp/Statement.h>

#include "core/exchange/plu_export.h"
#include "core/i18n/error.h"
#include "exchange_test_support.h"

namespace steelyard::exchange {
namespace {

using namespace testing;

// Adds PLUs with a raw SQL insert, so the test decides exactly which columns are written and the
// rest keep the table's defaults.
class PluExportTest : public StationTest {
 protected:
  // STATUS 380: every date and time printed, discounts allowed; the other
  // columns keep their table defaults.
  void addPlu(std::int64_t no, const std::string& name, const std::string& ingre = "") {
    SQLite::Statement insert(
        conn().db(),
        "insert into XBAS_PLU_MAIN(PLUNO, PLUNAME, INGRE, SLPRC, STATUS, F1F2, ITEMCODE) "
        "values(?, ?, ?, 5.5, 380, '02', '')");
    insert.bind(1, static_cast<std::int64_t>(no));
    insert.bind(2, name);
    insert.bind(3, ingre);
    insert.exec();
  }
  // A file path inside the fixture's data folder.
  std::string path(const char* name) const { return (folder.root() / name).string(); }
};

TEST_F(PluExportTest, CsvHasTheGridHeadingsInTheSystemCodePageAndOneLinePerPlu) {
  CodePage gbk("GBK");
  // An empty table still gives a file with its heading line and reports 0 PLUs.
  EXPECT_EQ(ExportPLUList(conn(), path("empty.csv"), ExportFormat::Csv), 0u);
  // The file is written in the system code page (GBK here) and converted back to UTF-8 so it can
  // be compared with the Chinese headings.
  const std::string header = i18n::fromSystem(readFile(path("empty.csv")));
  EXPECT_TRUE(header.starts_with("主组号,PLUNO,Property,店内码,品名,")) << header;
  EXPECT_TRUE(header.ends_with(",允许限价,净含量\r\n")) << header;

  addPlu(12, "Smoked ham", "A\r\nB");
  EXPECT_EQ(ExportPLUList(conn(), path("plu.csv"), ExportFormat::Csv), 1u);
  const std::string text = i18n::fromSystem(readFile(path("plu.csv")));
  // The data row starts after the first CR LF, which ends the heading line.
  const std::string row = text.substr(text.find("\r\n") + 2);
  // The row starts with main group 0, PLU 12, property 0, an empty item code, the quoted name, an
  // empty column, F1F2 "02" and price 5.5.
  EXPECT_TRUE(row.starts_with("0,12,0,,\"Smoked ham\",,02,5.5,")) << row;
  // The CR LF inside the ingredients is written as ';', so each PLU stays on one line of the file.
  EXPECT_NE(row.find(",A;B,"), std::string::npos) << row;
  // Each row ends with a comma before its CR LF, and the trailing flags come from STATUS 380.
  EXPECT_TRUE(row.ends_with(",1,1,1,1,1,0,1,0,0,\r\n")) << row;
}

TEST_F(PluExportTest, UnrepresentableCharacterStopsTheExportNamingPluAndFieldAndLeavesNoFile) {
  CodePage gbk("GBK");
  addPlu(1, "Tea");
  // PLU 2's name holds a character GBK cannot represent, while PLU 1 converts cleanly, so the
  // error must name the right PLU.
  addPlu(2, "Café ☕");
  try {
    ExportPLUList(conn(), path("plu.csv"), ExportFormat::Csv);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // The message carries the PLU number "2" and the field's grid caption 品名.
    EXPECT_EQ(std::string(e.what()),
              Exception::formatCatalog(mainconsts::Id::err_export_unrepresentable, "2", "品名"));
  }
  // The export fails without leaving a partial file behind.
  EXPECT_FALSE(std::filesystem::exists(path("plu.csv")));
}

TEST_F(PluExportTest, ProgressCountsThePlusAndStoppingKeepsTheEarlierFile) {
  for (int no = 1; no <= 3; ++no) addPlu(no, "PLU " + std::to_string(no));
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  EXPECT_EQ(ExportPLUList(conn(), path("plu.csv"), ExportFormat::Csv,
                          [&](std::size_t done, std::size_t total) {
                            seen.emplace_back(done, total);
                            return true;
                          }),
            3u);
  // One call before the first PLU and one after each PLU: 0, 1, 2 and 3 out of 3.
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
  EXPECT_EQ(seen, expected);

  const std::string earlier = readFile(path("plu.csv"));
  addPlu(4, "PLU 4");
  // The callback returns false once done reaches 2, so the export stops partway through the four
  // PLUs and throws.
  EXPECT_THROW(ExportPLUList(conn(), path("plu.csv"), ExportFormat::Csv,
                             [](std::size_t done, std::size_t) { return done < 2; }),
               Exception);
  // A stopped export leaves a file already at that path byte for byte as it was.
  EXPECT_EQ(readFile(path("plu.csv")), earlier);
  EXPECT_THROW(ExportPLUList(conn(), path("new.csv"), ExportFormat::Csv,
                             [](std::size_t done, std::size_t) { return done < 2; }),
               Exception);
  // Under a new name, a stopped export leaves no file at all.
  EXPECT_FALSE(std::filesystem::exists(path("new.csv")));
}

TEST_F(PluExportTest, XmlKindsHoldOneRowPerPlu) {
  addPlu(1, "茶");
  // The '&' and '<' in this name must be escaped in the XML; the parsed text coming back unchanged
  // shows that they were.
  addPlu(2, "Tea & <biscuits>");
  ExportPLUList(conn(), path("plu.xml"), ExportFormat::Xml);
  pugi::xml_document access;
  ASSERT_TRUE(access.load_file(path("plu.xml").c_str()));
  // Under dataroot there is one XBAS_PLU_MAIN element per PLU, with children named by the grid
  // captions.
  const auto rows = access.child("dataroot").children("XBAS_PLU_MAIN");
  EXPECT_EQ(std::distance(rows.begin(), rows.end()), 2);
  EXPECT_STREQ(rows.begin()->child("品名").text().get(), "茶");

  // The Excel format writes an XML spreadsheet that pugixml can parse, whatever the file name's
  // extension.
  ExportPLUList(conn(), path("plu.xls"), ExportFormat::Excel);  // the name as typed
  pugi::xml_document excel;
  ASSERT_TRUE(excel.load_file(path("plu.xls").c_str()));
  const auto table = excel.child("Workbook").child("Worksheet").child("Table");
  // Three rows: the heading row plus one row per PLU.
  EXPECT_EQ(std::distance(table.children("Row").begin(), table.children("Row").end()), 3);
  // The third Row is the second PLU; its second cell holds PLUNO 2 and its fifth cell holds the
  // name, the same column order as the CSV.
  const auto second = table.child("Row").next_sibling("Row").next_sibling("Row");
  EXPECT_STREQ(second.child("Cell").next_sibling("Cell").child("Data").text().get(), "2");
  EXPECT_STREQ(second.child("Cell")
                   .next_sibling("Cell")
                   .next_sibling("Cell")
                   .next_sibling("Cell")
                   .next_sibling("Cell")
                   .child("Data")
                   .text()
                   .get(),
               "Tea & <biscuits>");
}

}  // namespace
}  // namespace steelyard::exchange

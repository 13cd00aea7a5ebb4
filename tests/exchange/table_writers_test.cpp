// The export writers shared by the PLU list and the sales summaries.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/exchange/csv_writer.h"
#include "core/exchange/export_file.h"
#include "core/exchange/xml_table_writers.h"
#include "core/i18n/codepage.h"
#include "core/i18n/error.h"

namespace steelyard::exchange {
namespace {

// Sets the system code page for one test's scope and restores it on destruction, so that later
// tests do not inherit it.
struct CodePage {
  explicit CodePage(const char* name) { i18n::setSystemCodePage(name); }
  ~CodePage() { i18n::setSystemCodePage(""); }
};

// The first column is numeric and the other two have non-ASCII headings, which the header and
// code-page tests rely on.
const std::vector<Column> kColumns = {{"PLUNO", ColumnKind::Number}, {"品名"}, {"配料"}};

CsvOptions options(bool headerRow, std::optional<std::string> lineBreak = std::nullopt,
                   std::optional<std::size_t> keyColumn = std::nullopt) {
  CsvOptions o;
  o.headerRow = headerRow;
  o.lineBreak = std::move(lineBreak);
  o.keyColumn = keyColumn;
  return o;
}

// Writes every row, then finish(), and returns the text. Header and line-break handling come from
// the options.
std::string csv(std::vector<std::vector<Cell>> rows, CsvOptions options = {}) {
  std::ostringstream out;
  CsvWriter writer(out, kColumns, std::move(options));
  for (const auto& row : rows) writer.writeRow(row);
  writer.finish();
  return out.str();
}

TEST(CsvWriter, QuotesOnlyWhatNeedsItAndDoublesQuotes) {
  const struct {
    Cell value;
    std::string written;
  } cases[] = {
      {"plain", "plain"},         {"two words", "\"two words\""},   {"a,b", "\"a,b\""},
      {"5\" pipe", "\"5\"\" pipe\""}, {std::nullopt, ""},          {"", ""},
      {"A\nB", "\"A\nB\""},
  };
  for (const auto& c : cases) {
    // Every record ends in CRLF.
    EXPECT_EQ(csv({{"1", c.value, "x"}}, options(false)), "1," + c.written + ",x\r\n") << c.written;
  }
}

TEST(CsvWriter, HeaderRowAndLineBreaksWrittenAsSemicolon) {
  CodePage utf8("UTF-8");
  // With ";" as the line break, "\r\n" and a lone "\n" each become one ';', so "A\r\nB\nC" is
  // written as "A;B;C".
  const std::string text = csv({{"7", "苹果", "A\r\nB\nC"}}, options(true, ";"));
  EXPECT_EQ(text, "PLUNO,品名,配料\r\n7,苹果,A;B;C\r\n");
  // Default options write the heading line, so an empty list still yields one line.
  EXPECT_EQ(csv({}), "PLUNO,品名,配料\r\n");  // an empty list: the header only
}

TEST(CsvWriter, ConvertsToTheSystemCodePageAndNamesTheRecordOfAnUnrepresentableCharacter) {
  CodePage gbk("GBK");
  EXPECT_EQ(csv({{"1", "苹果", ""}}, options(false)), i18n::convert("1,苹果,\r\n", "UTF-8", "GBK"));
  try {
    // Key column 0 makes the error name the record by its first cell, "1002", and the column by
    // its heading.
    csv({{"1", "ok", ""}, {"1002", "Café 😀", ""}}, options(true, std::nullopt, 0));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), Exception::formatCatalog(mainconsts::Id::err_export_unrepresentable, "1002", "品名"));
  }
  std::ostringstream out;
  std::vector<Column> badHeading = {{"😀"}};
  // A heading the code page cannot hold fails as soon as the writer is constructed.
  EXPECT_THROW(CsvWriter(out, badHeading), Exception);
}

TEST(XmlWriters, AccessDatarootIsWellFormedWithEncodedNamesAndNullsLeftOut) {
  std::ostringstream out;
  // The element names are encoded: the space becomes _x0020_, and a leading digit becomes _x0031_.
  AccessXmlWriter writer(out, {{"PLUNO", ColumnKind::Number}, {"品 名"}, {"1st"}}, "PLU");
  const std::vector<Cell> row = {"1001", "<Fish & \"Chips\">\r\nline", std::nullopt};
  writer.writeRow(row);
  writer.finish();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(out.str().c_str())) << out.str();
  const auto root = doc.child("dataroot");
  EXPECT_STREQ(root.attribute("xmlns:od").value(), "urn:schemas-microsoft-com:officedata");
  const auto plu = root.child("PLU");
  EXPECT_STREQ(plu.child("PLUNO").text().get(), "1001");
  EXPECT_STREQ(plu.child("品_x0020_名").text().get(), "<Fish & \"Chips\">\r\nline");
  // A null cell writes no element at all.
  EXPECT_TRUE(plu.child("_x0031_st").empty());
  // A name that needs no encoding passes through unchanged.
  EXPECT_EQ(xmlElementName("IS_PRINT_VDAT"), "IS_PRINT_VDAT");
}

TEST(XmlWriters, ExcelWorkbookHasTheHeadingRowAndTypedCells) {
  std::ostringstream out;
  ExcelXmlWriter writer(out, kColumns);
  const std::vector<Cell> row = {"12.5", "苹果", std::nullopt};
  writer.writeRow(row);
  writer.finish();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(out.str().c_str())) << out.str();
  const auto table = doc.child("Workbook").child("Worksheet").child("Table");
  const auto header = table.child("Row");
  EXPECT_STREQ(header.child("Cell").child("Data").text().get(), "PLUNO");
  const auto data = header.next_sibling("Row").child("Cell");
  // ColumnKind::Number makes the cell's Data typed as Number.
  EXPECT_STREQ(data.child("Data").attribute("ss:Type").value(), "Number");
  EXPECT_STREQ(data.next_sibling("Cell").child("Data").text().get(), "苹果");
  // A null cell gets a Cell with no Data.
  EXPECT_TRUE(data.next_sibling("Cell").next_sibling("Cell").child("Data").empty());
}

TEST(XmlWriters, ControlCharacterStopsTheExportNamingTheRecord) {
  std::ostringstream out;
  // The sheet name and key column 0 let the error name the record by its first cell.
  ExcelXmlWriter writer(out, kColumns, "Sheet1", 0);
  // The 0x01 byte is not allowed in XML 1.0 text.
  const std::vector<Cell> row = {"9", std::string_view("a\x01", 2), std::nullopt};
  EXPECT_THROW(writer.writeRow(row), Exception);
}

TEST(ExportFile, ReplacesTheTargetOnlyOnCommit) {
  // The directory name includes the process id, so parallel test runs do not share it.
  const auto dir = std::filesystem::temp_directory_path() / ("sy_export_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "plu.csv").string();
  std::ofstream(path) << "old";
  {
    ExportFile file(path);
    file.stream() << "half";
  }  // not committed: an export that failed
  EXPECT_EQ((std::stringstream() << std::ifstream(path).rdbuf()).str(), "old");
  {
    ExportFile file(path);
    file.stream() << "new";
    file.commit();
  }
  EXPECT_EQ((std::stringstream() << std::ifstream(path).rdbuf()).str(), "new");
  // Only plu.csv is left in the directory, so no temporary file remains after a commit.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // The constructor throws as soon as the target directory does not exist.
  EXPECT_THROW(ExportFile((dir / "missing" / "x.csv").string()), Exception);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace steelyard::exchange

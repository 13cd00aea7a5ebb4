// The settings window: its frame over the page table, the general page
// saved into config.dat (and not saved on close), the batch page's
// transfers and the import page with its password and ODBC preview.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <fstream>
#include <iterator>

#include "config_test_support.h"
#include "core/store/scale_table.h"
#include "core/store/station_language.h"
#include "core/store/xdb_config.h"
#include "gui/config/batch_page.h"
#include "gui/config/config_page_table.h"
#include "gui/config/config_window.h"
#include "gui/config/general_page.h"
#include "gui/config/import_page.h"
#include "gui/config/page_support.h"
#include "gui/ribbon.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::pageOf;
using testing::Station;
using testing::whenModal;

// Reads the whole file as raw bytes; a missing file yields an empty string.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// config.dat's component stream (after the LE32 length, zlib).
std::string configStream(const std::filesystem::path& path) {
  const std::string file = fileBytes(path);
  // Fewer than four bytes cannot hold the length, so an empty result is returned.
  if (file.size() < 4) return {};
  // Little-endian: bytes 10 27 00 00 give 0x2710, which is 10000 bytes uncompressed.
  uLongf size = static_cast<unsigned char>(file[0]) | static_cast<unsigned char>(file[1]) << 8 |
                static_cast<unsigned char>(file[2]) << 16 |
                static_cast<uLongf>(static_cast<unsigned char>(file[3])) << 24;
  // The buffer is sized to the declared length; uncompress writes into it and updates size.
  std::string out(size, '\0');
  // Any zlib failure, such as a wrong length or corrupt data, yields an empty string.
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(file.data() + 4),
                 file.size() - 4) != Z_OK)
    return {};
  return out;
}

// Reads config.dat from disk, so the checks see what was written and not the live settings.
std::unique_ptr<store::TXDBConfig> savedConfig(const Station& station) {
  auto c = std::make_unique<store::TXDBConfig>();
  c->loadFromFileOrRaise(station.folder().configFile().string());
  return c;
}

void setText(QLineEdit* edit, const QString& text) {
  // Clearing first makes setText a real change even when the text is already there, so the page
  // still reacts to the edit.
  edit->clear();
  edit->setText(text);
}

// The captions follow the page ids in order. A page with no create function has no page object and
// shows a placeholder label instead.
TEST(ConfigWindow, ShowsEveryPageOfTheTableInItsOrder) {
  Station station;
  Tfrm_Config window(station.shared());
  window.show();
  EXPECT_EQ(window.windowTitle(), "系统设置");
  ASSERT_EQ(window.pctrl_Main->count(), kConfigPageCount);
  const char* const captions[] = {"基本设置",   "秤IP及税率", "店名及文本", "商品键", "功能键",  "环境变量",
                                  "市场信息",   "商品导入",   "产地档",     "品牌档", "促销档",  "SPEC档",
                                  "自定义条码", "广告及视频", "LOGO",       "店员档", "批量下传"};
  for (int i = 0; i < kConfigPageCount; ++i) {
    EXPECT_EQ(window.pctrl_Main->tabText(i), QString::fromUtf8(captions[i])) << i;
    window.selectPage(ConfigPageId(i));
    EXPECT_EQ(window.pctrl_Main->currentIndex(), i);
    const bool built = configPageEntry(ConfigPageId(i)).create != nullptr;
    EXPECT_EQ(window.page(ConfigPageId(i)) != nullptr, built) << i;
    if (!built) {
      EXPECT_EQ(window.pctrl_Main->widget(i)->findChild<QLabel*>("lbl_PageMissing")->text(), "此页尚未提供");
    }
  }
  using P = ConfigPageId;
  // These pages must be built, whatever the table says about the others.
  for (P mine : {P::General, P::Scales, P::Texts, P::PluKeys, P::Import, P::Batch})
    EXPECT_NE(window.page(mine), nullptr) << static_cast<int>(mine);
  EXPECT_EQ(window.btn_Apply->text(), "立即保存(&A)");
  EXPECT_EQ(window.btn_OK->text(), "保存关闭(&O)");
  EXPECT_EQ(window.btn_Close->text(), "关闭(&C)");
}

// Each ribbon command opens the window modally on its own page; Esc closes it, so no config file
// may exist afterwards.
TEST(ConfigWindow, RibbonCommandsOpenTheirPageAndEscClosesWithoutSaving) {
  Station station;
  Tfrm_MainFrame& main = station.window();
  const struct {
    const char* button;
    ConfigPageId page;
  } commands[] = {{"tbtn_SetupImportPLU", ConfigPageId::Import},
                  {"tbtn_SetupTAX", ConfigPageId::Scales},
                  {"tbtn_Setup", ConfigPageId::General},
                  {"tbtn_SetupPLUKEY", ConfigPageId::PluKeys}};
  for (const auto& c : commands) {
    // Remains -1 if the window never opened.
    int shown = -1;
    whenModal<Tfrm_Config>([&](Tfrm_Config& w) {
      shown = w.pctrl_Main->currentIndex();
      QTest::keyClick(&w, Qt::Key_Escape);
    });
    main.ribbon()->findChild<QToolButton*>(c.button)->click();
    EXPECT_EQ(shown, static_cast<int>(c.page)) << c.button;
  }
  EXPECT_FALSE(std::filesystem::exists(station.folder().configFile()));
}

TEST(ConfigWindow, GeneralPageSavesIntoConfigDatAndCloseLeavesItByteForByte) {
  Station station;
  // A file is written first, so that closing without saving can be compared byte for byte.
  station.shared().saveConfig();
  const std::string before = fileBytes(station.folder().configFile());
  {
    // Scoped so that the window is destroyed before the file is compared.
    Tfrm_Config window(station.shared());
    auto& page = pageOf<GeneralPage>(window, ConfigPageId::General);
    setText(page.edt_LFMT, "21");
    setText(page.edt_ThreadCount, "7");
    page.chk_LogWithTime->setChecked(false);
    window.btn_Close->click();
  }
  EXPECT_EQ(fileBytes(station.folder().configFile()), before);
  // The discarded edit did not reach the live settings either.
  EXPECT_EQ(station.shared().config().LFMT.load(), 17);

  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<GeneralPage>(window, ConfigPageId::General);
  // A reopened window shows the live values, not the edits that were dropped.
  EXPECT_EQ(page.edt_LFMT->text(), "17");
  EXPECT_EQ(page.edt_ThreadCount->text(), "20");
  setText(page.edt_LFMT, "21");
  setText(page.edt_F1, "3");
  setText(page.edt_QTY, "5");
  setText(page.edt_ThreadCount, "7");
  setText(page.edt_ErrorTryCount, "");  // an empty number keeps the value
  setText(page.edt_PLUGRAPH_INI, "/tmp/it's here.ini");
  page.edt_PLUNAMEFONT->setCurrentIndex(1);
  page.edt_WTUNIT->setCurrentIndex(2);
  page.edt_BCDFMT->setCurrentIndex(4);
  // The radio index is stored as is: index 0 gives BCDTYPForWeight 0.
  page.rgpb_WeightBCDTYP->setIndex(0);
  // Check box 1 is the packing-date flag; the other flag stays set.
  page.ckgp_DefaultPrint[1]->setChecked(false);
  page.chk_LogWithTime->setChecked(false);
  page.rgp_PrintKEYSETFont->setIndex(2);
  // Apply writes the file but leaves the window open.
  window.btn_Apply->click();
  EXPECT_TRUE(window.isVisible());

  const auto saved = savedConfig(station);
  EXPECT_EQ(saved->LFMT.load(), 21);
  // F1 holds a character, so the typed "3" is stored as '3', and F2, which was not edited, keeps
  // '2'.
  EXPECT_EQ(saved->F1.load(), '3');
  EXPECT_EQ(saved->F2.load(), '2');
  EXPECT_EQ(saved->Qty.load(), 5);
  EXPECT_EQ(saved->ThreadCount.load(), 7);
  EXPECT_EQ(saved->ErrorTryCount.load(), 0);
  EXPECT_EQ(saved->PLUGRAPH_INI, "/tmp/it's here.ini");
  // Font index 1 maps to fsG1.
  EXPECT_EQ(saved->PluNameFont.load(), store::TFontSize::fsG1);
  EXPECT_EQ(static_cast<int>(saved->WTUnit.load()), 2);
  EXPECT_EQ(static_cast<int>(saved->BCDFmt.load()), 4);
  EXPECT_EQ(saved->BCDTYPForWeight.load(), 0);
  EXPECT_TRUE(saved->DefaultPrintVDate.load());
  EXPECT_FALSE(saved->DefaultPrintPDate.load());
  EXPECT_FALSE(saved->LogWithTime.load());
  EXPECT_EQ(saved->PrintKeysFontSize.load(), 2);
  // Apply also updates the live settings, not only the file.
  EXPECT_EQ(station.shared().config().ThreadCount.load(), 7);  // the live settings too
}

// Two scales and a language list exist, yet a save that edits only LFMT must create no key sets
// and write no language choice.
TEST(ConfigWindow, ASaveWithoutKeyOrLanguageEditsAddsNoKeySetsAndKeepsTheLanguageUnchosen) {
  Station station;
  store::saveScale(station.db(), {1, "127.0.0.2", "", true, {}});
  store::saveScale(station.db(), {2, "127.0.0.3", "", true, {}});
  const auto languages = station.folder().languagesFolder();
  std::filesystem::create_directories(languages);
  std::ofstream(languages / "Language.ini") << "[Language Description]\nzh=中文\nen=English\n"
                                            << "[Language File]\nen=en.po\n";
  Tfrm_Config window(station.shared());
  window.show();
  auto& general = pageOf<GeneralPage>(window, ConfigPageId::General);
  setText(general.edt_LFMT, "21");
  window.btn_OK->click();
  const auto saved = savedConfig(station);
  EXPECT_EQ(saved->LFMT.load(), 21);
  EXPECT_TRUE(saved->KeySetItems.empty());
  EXPECT_TRUE(station.shared().config().KeySetItems.empty());
  // No choice stored: the station keeps following its locale.
  EXPECT_EQ(store::stationLanguageManager(station.folder()).ReadCurrentLanguage("none"), "none");
}

// Each case gets a fresh station with a saved file, so that a refused save can be compared byte
// for byte.
TEST(ConfigWindow, AValueOutsideItsRangeIsRefusedAndNothingIsSaved) {
  const struct {
    const char* edit;
    const char* text;
    const char* error;
  } cases[] = {{"edt_LFMT", "300", "标签格式: 300 超出 0..255"},
               {"edt_ThreadCount", "0", "并发通讯数: 0 超出 1..1000"}};
  for (const auto& c : cases) {
    Station station;
    station.shared().saveConfig();
    const std::string before = fileBytes(station.folder().configFile());
    Tfrm_Config window(station.shared());
    window.show();
    auto& page = pageOf<GeneralPage>(window, ConfigPageId::General);
    // The quantity edit is valid and handled before the refused one, so this tests that an
    // accepted value is rolled back too.
    setText(page.edt_QTY, "9");  // stored before the refused value
    setText(window.findChild<QLineEdit*>(c.edit), c.text);
    QString error;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      error = box.text();
      box.accept();
    });
    window.btn_OK->click();
    // The message gives the field name, the value and the allowed range, for example 300 against
    // 0..255.
    EXPECT_EQ(error, QString::fromUtf8(c.error));
    EXPECT_TRUE(window.isVisible()) << c.edit;
    EXPECT_EQ(fileBytes(station.folder().configFile()), before) << c.edit;
    // The live quantity returns to 0 once the save is refused.
    EXPECT_EQ(station.shared().config().Qty.load(), 0) << "memory is put back";
  }
}

TEST(ConfigWindow, NumericEditsTakeDigitsOnlyAndEnterSavesNothing) {
  Station station;
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<GeneralPage>(window, ConfigPageId::General);
  for (QLineEdit* edit : {page.edt_LFMT, page.edt_QTY, page.edt_ErrorTryCount, page.edt_ErrorTryInterval,
                          page.edt_ThreadCount, page.edt_ProgressBarColumns}) {
    edit->clear();
    edit->setFocus();
    // Non-digits are dropped, leaving "123"; Backspace then removes the 3 and the 4 is added,
    // giving "124".
    QTest::keyClicks(edit, "1a-2 .3");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_4);
    QTest::keyClick(edit, Qt::Key_Return);  // dropped
    EXPECT_EQ(edit->text(), "124") << edit->objectName().toStdString();
  }
  // The edit's initial "0" is kept and "a1" is appended, letters included.
  QTest::keyClicks(page.edt_WEIGHTFLAG, "a1");  // a plain edit takes any text
  EXPECT_EQ(page.edt_WEIGHTFLAG->text(), "0a1");
  QTest::keyClick(page.edt_WEIGHTFLAG, Qt::Key_Return);  // confirms the field, saves nothing
  EXPECT_TRUE(window.isVisible());
  // Neither Return wrote a file.
  EXPECT_FALSE(std::filesystem::exists(station.folder().configFile()));
}

TEST(ConfigWindow, BatchPageAsksForScalesOncePerTickedTransferInOrder) {
  Station station;
  // The file edit takes its text from the live settings when the page is built.
  station.shared().config().TEXTFileName = "/data/text.dat";
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<BatchPage>(window, ConfigPageId::Batch);
  EXPECT_EQ(page.files[BatchPage::TextFile]->text(), "/data/text.dat");
  // The MAC transfer has no file, so it gets no file edit.
  EXPECT_EQ(page.files[BatchPage::Mac], nullptr);
  page.ticks[BatchPage::DateTime]->setChecked(true);
  page.ticks[BatchPage::TextFile]->setChecked(true);
  int dialogs = 0;
  // While fewer than two dialogs have been seen, the handler registers itself again, so that the
  // second ticked transfer's dialog is also answered. It is captured by reference so that it can
  // refer to itself.
  std::function<void(Tfrm_SelectScaleList&)> cancel = [&](Tfrm_SelectScaleList& d) {
    if (++dialogs < 2) whenModal<Tfrm_SelectScaleList>(cancel);
    d.reject();
  };
  whenModal<Tfrm_SelectScaleList>(cancel);
  page.startPackDownload();
  // One dialog per ticked transfer, both cancelled, so no job is queued.
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(station.shared().runner().jobCount(), 0u);

  // Edits to the file names are saved by OK, and the untouched text-file name is kept.
  page.files[BatchPage::PluFile]->setText("/data/plu.dat");
  window.btn_OK->click();
  const auto saved = savedConfig(station);
  EXPECT_EQ(saved->PLUFileName, "/data/plu.dat");
  EXPECT_EQ(saved->TEXTFileName, "/data/text.dat");
}

TEST(ConfigWindow, ImportPasswordGoesToTheCredentialsFileNeverConfigDat) {
  Station station;
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<ImportPage>(window, ConfigPageId::Import);
  // Mode 1 is the database server mode, whose address, user and password edits are filled here.
  page.grp_ImportMode->setIndex(1);
  setText(page.edt_MSSQLServerADDR, "db.shop.example");
  setText(page.edt_MSSQLServerUSER, "scales");
  setText(page.edt_MSSQLServerPWD, "Pa55;word}");
  window.btn_Apply->click();

  // The decompressed stream must hold the server name but no part of the password.
  const std::string stream = configStream(station.folder().configFile());
  ASSERT_FALSE(stream.empty());
  EXPECT_NE(stream.find("db.shop.example"), std::string::npos);
  EXPECT_EQ(stream.find("Pa55"), std::string::npos);
  const auto credentials =
      station.folder().configFile().parent_path() / store::TXDBConfig::kCredentialsFileName;
  EXPECT_NE(fileBytes(credentials).find("Pa55;word}"), std::string::npos);
  // Loading the saved config merges the password back in from the credentials file.
  EXPECT_EQ(savedConfig(station)->ImportConfig.Param("MSSQLServerPWD"), "Pa55;word}");
  EXPECT_EQ(savedConfig(station)->ImportConfig.ImportMode, 1);
}

TEST(ConfigWindow, ImportFieldGridWritesAtOnceAndRequiredItemsStayEnabled) {
  Station station;
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<ImportPage>(window, ConfigPageId::Import);
  QTableWidget* grid = page.grid_ImportFieldsDefine;
  // Rows are the import fields, and column 2 holds the field's name.
  ASSERT_EQ(grid->rowCount(), 35);
  EXPECT_EQ(grid->item(0, 2)->text(), "主组号");
  EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Checked);  // PLU is required
  EXPECT_EQ(grid->item(0, 0)->checkState(), Qt::Unchecked);
  // Unchecking the required PLU row is ignored, as the check below shows.
  grid->item(1, 0)->setCheckState(Qt::Unchecked);
  grid->item(0, 0)->setCheckState(Qt::Checked);
  grid->item(0, 3)->setText("3");
  // Text that is not a number is refused, and the cell shows the stored 0 again.
  grid->item(0, 4)->setText("x");  // no number: the value stays
  // The grid writes into the live settings as it is edited, before any save.
  const auto& items = station.shared().config().ImportConfig.Items;
  EXPECT_TRUE(items[1].Enabled());
  EXPECT_TRUE(items[0].Enabled());
  EXPECT_EQ(items[0].Sequence, 3);
  EXPECT_EQ(grid->item(0, 4)->text(), "0");

  // Fixed width shows positions instead of the field number.
  EXPECT_FALSE(grid->isColumnHidden(3));
  EXPECT_TRUE(grid->isColumnHidden(4));
  page.chk_SourceWidthFIX->setChecked(true);
  EXPECT_TRUE(grid->isColumnHidden(3));
  EXPECT_FALSE(grid->isColumnHidden(4));
  EXPECT_FALSE(grid->isColumnHidden(5));
}

TEST(ConfigWindow, ImportPreviewsTheFileAndTheOdbcQueryAndMapsItsColumns) {
  Station station;
  const auto root = station.folder().configFile().parent_path();
  const auto text = root / "items.csv";
  // A two-line file; the preview shows it without the final line break.
  std::ofstream(text) << "1001,牛肉,0,5.5\n1002,Milk,1,1.09\n";
  const auto source = root / "shop.db";
  {
    // Scoped so that the database is closed before the ODBC driver opens the same file.
    SQLite::Database db(source.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("create table ITEMS(CODE integer, NAME text, PRICE numeric)");
    db.exec("insert into ITEMS values(501, '牛肉', 45.8)");
    // The doubled quote is SQL's escape for a single quote; the grid must show a single quote.
    db.exec("insert into ITEMS values(502, 'O''Brien', 1.09)");
  }
  const auto ini = root / "odbc.ini";
  // Defines a data source name backed by the SQLite file; the page reaches it through ODBC using
  // this file, named by ODBCINI.
  std::ofstream(ini) << "[SteelyardShop]\nDriver=SQLite3\nDatabase=" << source.string() << "\n";
  ::setenv("ODBCINI", ini.c_str(), 1);

  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<ImportPage>(window, ConfigPageId::Import);
  setText(page.edt_ImportTextFileName, QString::fromStdString(text.string()));
  page.btn_PreviewImportFile->click();
  EXPECT_EQ(page.mem_ImportFile->toPlainText(), "1001,牛肉,0,5.5\n1002,Milk,1,1.09");

  // Mode 1 together with DBM index 1 selects the ODBC source, whose name is set below.
  page.grp_ImportMode->setIndex(1);
  page.rbox_DBM->setIndex(1);
  setText(page.edt_ODBCDSN, "SteelyardShop");
  page.edt_SQL->setPlainText("select CODE, NAME, PRICE from ITEMS order by CODE");
  page.btn_TestSQL->click();
  ASSERT_EQ(page.grid_TestSQL->rowCount(), 2);
  ASSERT_EQ(page.grid_TestSQL->columnCount(), 3);
  EXPECT_EQ(page.grid_TestSQL->horizontalHeaderItem(1)->text(), "NAME");
  EXPECT_EQ(page.grid_TestSQL->item(0, 1)->text(), "牛肉");
  EXPECT_EQ(page.grid_TestSQL->item(1, 1)->text(), "O'Brien");
  EXPECT_FALSE(std::filesystem::exists(station.folder().configFile())) << "a preview saves nothing";

  // Refresh fills the mapping grid with the import fields; column 3 names the source column of
  // each field.
  page.btn_RefreshFields->click();
  page.grid_DBMFieldsConvert->item(1, 3)->setText("CODE");  // PLU
  page.grid_DBMFieldsConvert->item(2, 3)->setText("NAME");  // PLUNAME
  page.grid_DBMFieldsConvert->item(0, 0)->setCheckState(Qt::Checked);
  page.grid_DBMFieldsConvert->item(0, 3)->setText("PRICE");
  // OK saves the mapping and the data source name.
  window.btn_OK->click();
  const auto saved = savedConfig(station);
  EXPECT_EQ(saved->ImportConfig.Item("PLU")->sourFieldName, "CODE");
  EXPECT_EQ(saved->ImportConfig.Item("PLUNAME")->sourFieldName, "NAME");
  EXPECT_TRUE(saved->ImportConfig.Item("BM")->Enabled());
  EXPECT_EQ(saved->ImportConfig.Param("ODBCDSN"), "SteelyardShop");

  // A query that fails reaches the error box; the grid keeps its rows.
  Tfrm_Config again(station.shared());
  again.show();
  auto& second = pageOf<ImportPage>(again, ConfigPageId::Import);
  second.edt_SQL->setPlainText("select * from NO_SUCH_TABLE");
  QString error;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    error = box.text();
    box.accept();
  });
  // The driver's failure is shown in a box whose text starts with the external-database prefix.
  second.btn_TestSQL->click();
  EXPECT_TRUE(error.startsWith("外部数据库错误")) << error.toStdString();
  ::unsetenv("ODBCINI");
}

}  // namespace
}  // namespace steelyard::gui

// The settings pages of function keys, environment, market, parameters,
// barcode layouts, media, logos and clerks, each built on its own over a
// station's main window, as the settings window builds them.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <fstream>

#include "core/content/documents.h"
#include "core/content/funckeys.h"
#include "core/content/media_records.h"
#include "core/link/codec.h"
#include "core/store/global_formats.h"
#include "core/store/scale_table.h"
#include "core/store/station_language.h"
#include "gui/config/clerk_page.h"
#include "gui/config/config_page_table.h"
#include "gui/config/environment_page.h"
#include "gui/config/funckey_page.h"
#include "gui/config/logo_page.h"
#include "gui/config/market_page.h"
#include "gui/config/media_page.h"
#include "gui/config/param_file_page.h"
#include "gui/config/texts_page.h"
#include "gui/config/udf_barcode_page.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using mainconsts::Id;
using testing::Station;
using testing::waitUntil;
using testing::whenModal;

// A main window on a fresh folder and the context a settings window gives
// its pages.
struct PageHost {
  // Members are built in declaration order: the station first, then its main window, and config is
  // the station's own shared settings, so what a page stores is what the station holds.
  Station station;
  store::TLOGOConfig logos;
  Tfrm_MainFrame& main = station.window();
  store::TXDBConfig& config = station.shared().config();
  ConfigContext context{station.shared(), config, logos};
  // A format set in a test is the process's: back to the defaults.
  ~PageHost() { store::GlobalFormats::instance().reset(); }

  template <class Page>
  std::unique_ptr<Page> open() {
    // Builds the page class directly, not through the page table, then loads, shows and waits
    // until it is active so typed keys reach it; EXPECT is used because the function returns a
    // value.
    auto page = std::make_unique<Page>(context, nullptr);
    page->loadPage();
    page->show();
    page->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
    return page;
  }
};

// Gives the page the keyboard again (after a dialog of the main window).
void activate(QWidget* page) {
  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page));
}

// Alt+key as the window system delivers it (so accelerators take it),
// typed while `focus` has the keyboard.
void altKey(QWidget* focus, Qt::Key key) {
  activate(focus->window());
  focus->setFocus();
  // The window is activated and the field focused first, so the accelerator acts while that field
  // holds the keyboard.
  QTest::keyClick(focus->window()->windowHandle(), key, Qt::AltModifier);
}

QPushButton* button(QWidget* page, const char* name) {
  auto* b = page->findChild<QPushButton*>(name);
  // Records a failure and returns null when no button has that object name.
  EXPECT_NE(b, nullptr) << name;
  return b;
}

// Clicks `name` and answers the error box it raises; its text.
QString errorOf(QWidget* page, const char* name) {
  // The handler holds its own copy of the shared pointer, so the text outlives this call; it is
  // read right after click(), which returns only once the modal box is answered, and stays empty
  // if no box opened.
  auto text = std::make_shared<QString>();
  whenModal<QMessageBox>([text](QMessageBox& box) {
    *text = box.text();
    box.accept();
  });
  button(page, name)->click();
  return *text;
}

// The next open-file dialog chooses `file`.
void chooseFile(const std::filesystem::path& file) {
  whenModal<QFileDialog>([file](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog keeps its accept() protected
  });
}

// `image` written to a file of the station's folder, whole or with its last
// record cut short.
std::filesystem::path imageFile(Station& station, const std::vector<std::uint8_t>& image, bool damaged) {
  std::vector<std::uint8_t> bytes = image;
  // Two bytes off the end leave the last record short; the file names differ so a whole and a
  // damaged file can sit side by side.
  if (damaged) bytes.resize(bytes.size() - 2);
  const auto file = station.folder().root() / (damaged ? "damaged.dat" : "whole.dat");
  link::MemoryStream(bytes.data(), bytes.size()).saveToFile(file.string());
  return file;
}

// A scale that does not answer, tried once.
void addSilentScale(PageHost& host) {
  // One try with no wait between tries makes the failure come quickly from an address that does
  // not answer.
  host.config.ErrorTryCount = 1;
  host.config.ErrorTryInterval = 0;
  store::saveScale(host.station.db(), {1, jobs::testing::closedAddress(), "", true, {}});
}

// The next scale selection ticks every scale offered and confirms.
void chooseEveryScale() {
  whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
    for (QListWidget* list : {dialog.chkl_SingleList, dialog.chkl_MultiList})
      if (list && list->count() > 0) {
        // The single list takes one scale, so only its first row is ticked; the multi list gets
        // every row.
        const int rows = list == dialog.chkl_SingleList ? 1 : list->count();
        for (int i = 0; i < rows; ++i) list->item(i)->setCheckState(Qt::Checked);
      }
    dialog.accept();
  });
}

// One simulated scale, number 1 of the station.
struct OneScale {
  // The simulated scale is made from one loopback address under the given prefix and saved as
  // scale 1; each test uses its own prefix.
  OneScale(Station& station, const char* prefix) : sim(jobs::testing::loopbackAddresses(prefix, 1, 1)) {
    store::saveScale(station.db(), {1, sim.address(0), "", true, {}});
  }
  sim::Scale& scale() { return sim.scale(0); }
  jobs::testing::SimScales sim;
};

// One record per clerk, numbered by its clerk number, in the order given; sends and receives are
// compared against these bytes.
std::vector<std::uint8_t> clerkImage(const std::vector<store::TCashierItem>& clerks) {
  link::MemoryStream image;
  for (const auto& clerk : clerks) {
    link::MemoryStream body;
    content::WriteClerk(body, clerk);
    link::WriteRecordImage(image, static_cast<std::uint32_t>(clerk.CID), body.bytes());
  }
  return image.vector();
}

// ---- function keys ---------------------------------------------------------------

TEST(FuncKeyPage, ReceivesPlacesByKeyboardAndSendsTheKeysBack) {
  // The scale's keys carry a function number, a caption and a panel position; position 5 shows on
  // button 4, position 20 on button 19, and position 0 places a key nowhere, while an empty button
  // shows just its own number.
  PageHost host;
  OneScale scale(host.station, "127.0.41");
  content::TFUNCKEYItems onScale;
  onScale.Items = {{3, "小计", 5}, {7, "取消", 0}, {12, "折扣", 20}};
  link::MemoryStream image;
  onScale.SaveToFileImage(image);
  scale.scale().putFileImage(link::kFileFunctionKey, image.bytes());
  auto page = host.open<FuncKeyPage>();

  chooseEveryScale();
  button(page.get(), "btn_UploadFUNCKEYSET")->click();
  ASSERT_EQ(page->lst_FUNCList->count(), 3);
  // A list entry reads as its place in the list, a dot and its caption.
  EXPECT_EQ(page->lst_FUNCList->item(1)->text(), "2.取消");
  EXPECT_EQ(page->bgp_FUNCKEY[4]->text(), "小计");
  EXPECT_EQ(page->bgp_FUNCKEY[19]->text(), "折扣");
  EXPECT_EQ(page->bgp_FUNCKEY[0]->text(), "1.");

  // Key 12 becomes the current key; Enter on the list places 取消 there.
  activate(page.get());
  // Focusing key 12 before the list makes it the current key that Return on the list places into.
  page->bgp_FUNCKEY[11]->setFocus();
  page->lst_FUNCList->setFocus();
  page->lst_FUNCList->setCurrentRow(1);
  QTest::keyClick(page->lst_FUNCList, Qt::Key_Return);
  EXPECT_EQ(page->bgp_FUNCKEY[11]->text(), "取消");
  // Delete on key 5 takes 小计 off the panel.
  page->bgp_FUNCKEY[4]->setFocus();
  // Delete puts the button back to its number and leaves the key at position 0, as the expected
  // image below shows.
  QTest::keyClick(page->bgp_FUNCKEY[4], Qt::Key_Delete);
  EXPECT_EQ(page->bgp_FUNCKEY[4]->text(), "5.");
  // A name given on the panel shows there only.
  whenModal<QInputDialog>([](QInputDialog& dialog) {
    dialog.setTextValue("打折");
    dialog.accept();
  });
  // F2 asks for a panel name; it changes the button text but not the key's own caption.
  QTest::keyClick(page->bgp_FUNCKEY[19], Qt::Key_F2);
  EXPECT_EQ(page->bgp_FUNCKEY[19]->text(), "打折");
  EXPECT_EQ(page->keys().Items[2].Caption, "折扣");

  // After the edits 小计 is unplaced, 取消 sits on 12 and 折扣 still on 20; the download must leave
  // exactly this image on the scale.
  content::TFUNCKEYItems expected;
  expected.Items = {{3, "小计", 0}, {7, "取消", 12}, {12, "折扣", 20}};
  link::MemoryStream expectedImage;
  expected.SaveToFileImage(expectedImage);
  chooseEveryScale();
  button(page.get(), "btn_DownloadFUNCKEYSET")->click();
  ASSERT_TRUE(
      waitUntil([&] { return scale.scale().fileImage(link::kFileFunctionKey) == expectedImage.vector(); }));
  // A key placed elsewhere leaves its old button.
  page->placeKey(2, 30);
  // Placing key 2 at position 30 moves it, so button 19 shows its number again.
  EXPECT_EQ(page->bgp_FUNCKEY[29]->text(), "折扣");
  EXPECT_EQ(page->bgp_FUNCKEY[19]->text(), "20.");
}

// A silent scale and a damaged file both fail with an error box, and the list and panel still hold
// what the whole file loaded.
TEST(FuncKeyPage, ADamagedFileOrAScaleThatDoesNotAnswerLeavesTheListAsItWas) {
  PageHost host;
  addSilentScale(host);
  auto page = host.open<FuncKeyPage>();
  content::TFUNCKEYItems keys;
  keys.Items = {{3, "小计", 5}, {7, "取消", 0}};
  link::MemoryStream image;
  keys.SaveToFileImage(image);
  chooseFile(imageFile(host.station, image.vector(), false));
  button(page.get(), "btn_LoadFUNCVa")->click();
  ASSERT_EQ(page->lst_FUNCList->count(), 2);

  keys.Items = {{1, "甲", 1}, {2, "乙", 2}};
  image = link::MemoryStream();
  keys.SaveToFileImage(image);
  chooseFile(imageFile(host.station, image.vector(), true));
  // The error text itself is not pinned down, only that one is shown.
  EXPECT_FALSE(errorOf(page.get(), "btn_LoadFUNCVa").isEmpty());
  chooseEveryScale();
  EXPECT_TRUE(errorOf(page.get(), "btn_UploadFUNCKEYSET").startsWith("从电子秤回收失败: "));
  ASSERT_EQ(page->lst_FUNCList->count(), 2);
  EXPECT_EQ(page->lst_FUNCList->item(1)->text(), "2.取消");
  EXPECT_EQ(page->bgp_FUNCKEY[4]->text(), "小计");
}

// No scale or file dialog is answered here, so the empty list must be refused with the message
// before either could open.
TEST(FuncKeyPage, NothingToSendOrSaveIsRefusedBeforeAnyDialog) {
  PageHost host;
  auto page = host.open<FuncKeyPage>();
  for (const char* name : {"btn_DownloadFUNCKEYSET", "btn_SaveFUNCAs"})
    EXPECT_EQ(errorOf(page.get(), name), msg(Id::err_empty_funckey_list)) << name;
}

// Position 56 lands on button 55; Delete All clears every button while the list keeps both keys.
TEST(FuncKeyPage, DeleteAllTakesEveryKeyOffThePanel) {
  PageHost host;
  auto page = host.open<FuncKeyPage>();
  OneScale scale(host.station, "127.0.42");
  content::TFUNCKEYItems onScale;
  onScale.Items = {{3, "小计", 1}, {4, "清除", 56}};
  link::MemoryStream image;
  onScale.SaveToFileImage(image);
  scale.scale().putFileImage(link::kFileFunctionKey, image.bytes());
  chooseEveryScale();
  button(page.get(), "btn_UploadFUNCKEYSET")->click();
  ASSERT_EQ(page->bgp_FUNCKEY[55]->text(), "清除");
  button(page.get(), "btn_DeleteAllFUNCKEYSET")->click();
  for (int i = 0; i < content::TFUNCKEYItems::kPanelKeys; ++i)
    EXPECT_EQ(page->bgp_FUNCKEY[static_cast<std::size_t>(i)]->text(), QString("%1.").arg(i + 1));
  EXPECT_EQ(page->lst_FUNCList->count(), 2);
}

// ---- clerks --------------------------------------------------------------------------

TEST(ClerkPage, SavesEditsAndDeletesClerksFromTheKeyboard) {
  PageHost host;
  auto page = host.open<ClerkPage>();
  EXPECT_EQ(page->edt_ClerkNo->text(), "0");

  // selectAll before typing replaces the 0 the field starts with.
  page->edt_ClerkNo->selectAll();
  QTest::keyClicks(page->edt_ClerkNo, "12");
  page->edt_ClerkPWD->selectAll();
  QTest::keyClicks(page->edt_ClerkPWD, "4321");
  page->edt_ClerkName->setText("张三");
  page->edt_ClerkJOBNO->setText("A-7");
  altKey(page->edt_ClerkJOBNO, Qt::Key_S);  // 保存(&S), an animated click
  // An animated click ends later, so the save is awaited rather than checked at once.
  ASSERT_TRUE(waitUntil([&] { return host.config.CashierItems.size() == 1u; }));
  EXPECT_EQ(host.config.CashierItems[0].CID, 12);
  EXPECT_EQ(host.config.CashierItems[0].PWD, 4321);
  EXPECT_EQ(host.config.CashierItems[0].JOBNO, "A-7");
  ASSERT_EQ(page->lst_Clerk->count(), 1);
  EXPECT_EQ(page->lst_Clerk->item(0)->text(), "12(张三)");
  EXPECT_EQ(page->edt_ClerkNo->text(), "0");  // emptied for the next one

  // Saving the same number changes that clerk and its entry.
  page->lst_Clerk->setCurrentRow(0);
  // Choosing the list entry loads the clerk into the fields; saving the same number replaces that
  // clerk rather than adding one.
  EXPECT_EQ(page->edt_ClerkName->text(), "张三");
  page->edt_ClerkName->setText("李四");
  button(page.get(), "btn_SaveClerk")->click();
  ASSERT_EQ(page->lst_Clerk->count(), 1);
  EXPECT_EQ(page->lst_Clerk->item(0)->text(), "12(李四)");
  EXPECT_EQ(host.config.CashierItems[0].CNAME, "李四");

  // Number 0 saves nothing.
  page->edt_ClerkName->setText("nobody");
  // With the number back at 0 after the last save, saving adds nothing.
  button(page.get(), "btn_SaveClerk")->click();
  EXPECT_EQ(host.config.CashierItems.size(), 1u);

  page->edt_ClerkNo->setText("12");
  altKey(page->edt_ClerkNo, Qt::Key_X);  // 删除(&X)
  ASSERT_TRUE(waitUntil([&] { return host.config.CashierItems.empty(); }));
  EXPECT_EQ(page->lst_Clerk->count(), 0);
}

TEST(ClerkPage, ANumberThatCannotBeStoredIsRefusedWithItsMessage) {
  // Each case leaves the one stored clerk untouched and its text in the fields; a clerk number out
  // of range names that number, while a bad password names the clerk number, here 5, not the
  // password.
  const struct {
    const char* cid;
    const char* pwd;
    QString message;
  } cases[] = {
      {"abc", "0",
       QString::fromStdString(Exception::formatCatalog(
           Id::err_field_not_a_number, std::string(mainconsts::text(Id::str_cfgp_clerk_no)), std::string("abc")))},
      {"5", "12x",
       QString::fromStdString(Exception::formatCatalog(
           Id::err_field_not_a_number, std::string(mainconsts::text(Id::str_cfgp_clerk_pwd)), std::string("12x")))},
      {"-3", "0", QString::fromStdString(Exception::formatCatalog(Id::err_clerk_number_range, -3))},
      {"100000000", "0",
       QString::fromStdString(Exception::formatCatalog(Id::err_clerk_number_range, 100000000))},
      {"5", "-1", QString::fromStdString(Exception::formatCatalog(Id::err_clerk_password_range, 5))},
  };
  PageHost host;
  host.config.CashierItems = {{1, 11, "A", "J1"}};
  auto page = host.open<ClerkPage>();
  for (const auto& c : cases) {
    page->edt_ClerkNo->setText(c.cid);
    page->edt_ClerkPWD->setText(c.pwd);
    EXPECT_EQ(errorOf(page.get(), "btn_SaveClerk"), c.message) << c.cid << " " << c.pwd;
    ASSERT_EQ(host.config.CashierItems.size(), 1u);
    EXPECT_EQ(page->edt_ClerkNo->text(), c.cid);  // the fields stay for correction
  }
}

// Sends the two clerks, then has the scale hold a changed clerk 12 and two clerks the station
// lacks.
TEST(ClerkPage, SendsTheClerksAndReceivesOnlyAWholeFile) {
  PageHost host;
  OneScale scale(host.station, "127.0.43");
  host.config.CashierItems = {{12, 4321, "张三", "A-7"}, {30, 0, "王五", ""}};
  auto page = host.open<ClerkPage>();

  chooseEveryScale();
  button(page.get(), "btn_SendClerk")->click();
  const auto sent = clerkImage(host.config.CashierItems);
  // The send runs through the main window, so the test waits until the scale's clerk file equals
  // the image built from the settings.
  ASSERT_TRUE(waitUntil([&] { return scale.scale().fileImage(link::kFileClerk) == sent; }));

  // The scale changed clerk 12 and holds clerks 40 and 50 the station lacks.
  scale.scale().putFileImage(
      link::kFileClerk, clerkImage({{12, 1, "张三丰", "B-1"}, {40, 2, "赵六", "C"}, {50, 3, "钱七", ""}}));
  // A transfer that breaks off after the first records changes nothing.
  sim::Faults cut;
  // The simulated scale closes the link after two records, so the receive fails and the station's
  // clerks stay as they were.
  cut.closeAfterRecords = 2;
  scale.sim.sim().setFaults(cut);
  chooseEveryScale();
  button(page.get(), "btn_RecvClerk")->click();
  ASSERT_EQ(host.config.CashierItems.size(), 2u);
  EXPECT_EQ(host.config.CashierItems[0].CNAME, "张三");

  // With the faults cleared, the same receive completes.
  scale.sim.sim().setFaults({});
  chooseEveryScale();
  button(page.get(), "btn_RecvClerk")->click();
  // A whole receive merges: clerk 12 takes the scale's values, 30 stays, 40 and 50 are added, and
  // 40 shows third in the list.
  ASSERT_EQ(host.config.CashierItems.size(), 4u);
  EXPECT_EQ(host.config.CashierItems[0].CNAME, "张三丰");
  EXPECT_EQ(host.config.CashierItems[0].PWD, 1);
  EXPECT_EQ(host.config.CashierItems[1].CNAME, "王五");  // kept: the scale does not hold it
  ASSERT_EQ(page->lst_Clerk->count(), 4);
  EXPECT_EQ(page->lst_Clerk->item(2)->text(), "40(赵六)");
}

// ---- market information --------------------------------------------------------------

TEST(MarketPage, StoresTextsAndNumbersKeepingThePreviousOneForNoNumber) {
  PageHost host;
  host.config.MarketInfo.MarketNo = 3;
  host.config.MarketInfo.UploadServerPort = 8080;
  auto page = host.open<MarketPage>();
  EXPECT_EQ(page->edit("POSNO")->text(), "16");
  EXPECT_EQ(page->edit("MarketNo")->text(), "3");
  EXPECT_EQ(page->edit("UploadServerPort")->text(), "8080");

  page->edit("MarketName")->setText("东门市场");
  // Spaces around a number are dropped; text that is not a number, or an empty field, keeps the
  // value stored before.
  page->edit("POSNO")->setText(" 21 ");
  page->edit("MarketNo")->setText("x");
  page->edit("UploadServerPort")->setText("");
  page->edit("DownloadServerPort")->setText("9000");
  page->edit("VIIServer")->setText("vii.local");
  page->storePage();
  const auto& info = host.config.MarketInfo;
  EXPECT_EQ(info.MarketName, "东门市场");
  EXPECT_EQ(info.POSNO, 21);
  EXPECT_EQ(info.MarketNo, 3);
  EXPECT_EQ(info.UploadServerPort, 8080);
  EXPECT_EQ(info.DownloadServerPort, 9000);
  EXPECT_EQ(info.VIIServer, "vii.local");
}

TEST(MarketPage, APortBeyondItsRangeIsRefusedAndNothingIsStored) {
  PageHost host;
  auto page = host.open<MarketPage>();
  page->edit("MarketName")->setText("changed");
  page->edit("DownloadServerPort")->setText("70000");
  // The range error escapes storePage as an Exception naming the field caption, the value and
  // 0..65535.
  try {
    page->storePage();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "主动下载端口: 70000 超出 0..65535");
  }
  // Nothing was written, not even the valid name, so the whole page is checked before any field is
  // stored.
  EXPECT_EQ(host.config.MarketInfo.MarketName, "");
  EXPECT_EQ(host.config.MarketInfo.DownloadServerPort, 0);
}

TEST(MarketPage, ReceivingTheStallIdentityReloadsThePage) {
  PageHost host;
  OneScale scale(host.station, "127.0.44");
  host.config.MarketInfo.POSNO = 7;
  host.config.MarketInfo.StallName = "老王水果";
  host.config.MarketInfo.MarketName = "unchanged";
  auto page = host.open<MarketPage>();
  chooseEveryScale();
  // The download writes the stall identity to the scale's hardware file; the local values are then
  // changed so the upload visibly brings them back.
  button(page.get(), "btn_DownloadHareware")->click();
  ASSERT_TRUE(waitUntil([&] { return !scale.scale().fileImage(link::kFileHardware).empty(); }));

  host.config.MarketInfo.POSNO = 1;
  host.config.MarketInfo.StallName.clear();
  chooseEveryScale();
  button(page.get(), "btn_UploadHareware")->click();
  EXPECT_EQ(host.config.MarketInfo.POSNO, 7);
  EXPECT_EQ(host.config.MarketInfo.StallName, "老王水果");
  EXPECT_EQ(page->edit("POSNO")->text(), "7");
  EXPECT_EQ(page->edit("StallName")->text(), "老王水果");
  // The market name is not among the received values and stays.
  EXPECT_EQ(host.config.MarketInfo.MarketName, "unchanged");
}

// ---- environment and language ------------------------------------------------------------

TEST(EnvironmentPage, StoringAFormatSetsItsGlobalFormatAtOnce) {
  PageHost host;
  auto page = host.open<EnvironmentPage>();
  // The edits are indexed by global format item, each tied to its object name.
  EXPECT_EQ(page->formatEdits[store::GlobalFormats::RetailPriceFormat]->objectName(), "edt_SlprcFormat");
  EXPECT_EQ(page->formatEdits[store::GlobalFormats::RetailPriceFormat]->text(),
            qs(host.config.Environment.Item(store::GlobalFormats::RetailPriceFormat)));
  page->formatEdits[store::GlobalFormats::RetailPriceFormat]->setText("0.000");
  page->formatEdits[store::GlobalFormats::DateFormat]->setText("YYYY-MM-DD");
  page->storePage();
  EXPECT_EQ(host.config.Environment.Item(store::GlobalFormats::RetailPriceFormat), "0.000");
  // storePage sets the process-wide formats as well as the settings; the destructor later resets
  // them.
  EXPECT_EQ(store::GlobalFormats::instance().item(store::GlobalFormats::RetailPriceFormat), "0.000");
  EXPECT_EQ(store::GlobalFormats::instance().retailPriceDecimals(), 3);  // what a PLU download sends
  EXPECT_EQ(store::GlobalFormats::instance().dateFormat(), "YYYY-MM-DD");
  host.config.Environment.SetItem(store::GlobalFormats::RetailPriceFormat, "0.00");
  host.config.Environment.SetItem(store::GlobalFormats::DateFormat, "MM-DD-YY");
}

TEST(EnvironmentPage, ListsTheLanguagesSelectsTheCurrentOneAndWritesTheChoice) {
  PageHost host;
  const auto languages = host.station.folder().languagesFolder();
  std::filesystem::create_directories(languages);
  // Three descriptions, one with an upper-case ID; LanguageDef names en as current.
  std::ofstream(languages / "Language.ini") << "[Language Description]\nzh=中文\nEN=English\nde=Deutsch\n"
                                            << "[Language File]\nen=en.po\n";
  std::ofstream(languages / "LanguageDef.ini") << "[Current Language]\nLanguageID=en\n";
  auto page = host.open<EnvironmentPage>();
  ASSERT_EQ(page->edt_Language->count(), 3);
  EXPECT_EQ(page->edt_Language->itemText(2), "Deutsch");
  EXPECT_EQ(page->edt_Language->currentText(), "English");  // the ID matched ignoring case

  // Index 2 is Deutsch, whose ID is de; storing writes it and opens a box saying a restart is
  // needed.
  page->edt_Language->setCurrentIndex(2);
  QString told;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    told = box.text();
    box.accept();
  });
  // The box is answered by the handler set up above, since storing opens it modally.
  page->storePage();
  const auto manager = store::stationLanguageManager(host.station.folder());
  EXPECT_EQ(manager.ReadCurrentLanguage("en"), "de");
  EXPECT_EQ(told, "新的语言在程序重新启动后生效。");
}

TEST(EnvironmentPage, ReceivesTheVersionsAndTheFormatsOfAScale) {
  PageHost host;
  OneScale scale(host.station, "127.0.45");
  auto page = host.open<EnvironmentPage>();
  chooseEveryScale();
  button(page.get(), "btn_UploadVERSION")->click();
  // The version text comes from the simulated scale.
  EXPECT_EQ(page->edt_CVERSION->text(), "20160909");

  // The scale's file 16 holds another weight format.
  link::MemoryStream image;
  // One short-text record per environment item, numbered from just after the scale clock record,
  // all matching the station except the weight format.
  for (int item = 0; item < store::TEnvironment::kItemCount; ++item) {
    link::MemoryStream body;
    link::WriteShortText(body, item == store::GlobalFormats::WeightFormat
                                   ? "0.00"
                                   : host.config.Environment.Item(static_cast<std::size_t>(item)));
    link::WriteRecordImage(image, static_cast<std::uint32_t>(content::kRecordScaleClock + 1 + item),
                           body.bytes());
  }
  scale.scale().putFileImage(link::kFileEnvironment, image.bytes());
  const std::string before = host.config.Environment.Item(store::GlobalFormats::WeightFormat);
  chooseEveryScale();
  button(page.get(), "btn_UploadEnvironment")->click();
  // The receive updates both the edit and the station's settings; the old weight format is put
  // back afterwards.
  EXPECT_EQ(page->formatEdits[store::GlobalFormats::WeightFormat]->text(), "0.00");
  EXPECT_EQ(host.config.Environment.Item(store::GlobalFormats::WeightFormat), "0.00");
  host.config.Environment.SetItem(store::GlobalFormats::WeightFormat, before);
}

// ---- parameters ---------------------------------------------------------------------------

std::unique_ptr<content::TConfigItem> integerParam(int id, const char* name, int value, int min, int max) {
  // An integer parameter with its ID, name, value and range.
  auto p = std::make_unique<content::TConfigItemInt>();
  p->ID = id;
  p->Name = name;
  p->ParamType = content::ptInteger;
  p->Value = value;
  p->MinValue = min;
  p->MaxValue = max;
  return p;
}

TEST(ParamFilePage, EditsAParameterInTheEditorOfItsTypeAndRefusesValuesOutOfRange) {
  PageHost host;
  auto page = host.open<ParamFilePage>();
  // With an empty list the download is refused before any scale dialog.
  EXPECT_EQ(errorOf(page.get(), "btn_DownloadSPEC"), msg(Id::err_empty_param_list));

  page->params().Add(integerParam(12, "ABC", 5, 0, 10));
  auto choice = std::make_unique<content::TConfigItemGroupItem>();
  choice->ID = 13;
  choice->Name = "MODE";
  choice->ParamType = content::ptChoice;
  choice->SetOptionText("A,B");
  choice->Value = 1;
  page->params().Add(std::move(choice));
  page->rebuild();
  ASSERT_EQ(page->bgp_Params->topLevelItemCount(), 2);
  // The row name shows the ID with four digits after SPEC- and then the name; the value column
  // shows the value with its range, or with the chosen option's text.
  EXPECT_EQ(page->bgp_Params->topLevelItem(0)->text(0), "SPEC-0012.ABC");
  EXPECT_EQ(page->bgp_Params->topLevelItem(0)->text(1), "[5 (0 - 10)]");
  EXPECT_EQ(page->bgp_Params->topLevelItem(1)->text(1), "[1 (B)]");

  page->bgp_Params->setCurrentItem(page->bgp_Params->topLevelItem(0));
  // Selecting a row switches the editor stack to the editor of that parameter's type.
  ASSERT_EQ(page->editors->currentWidget(), page->edt_AsInt);
  EXPECT_EQ(page->edt_AsInt->text(), "5");
  page->edt_AsInt->setFocus();
  page->edt_AsInt->selectAll();
  QTest::keyClicks(page->edt_AsInt, "11");
  auto text = std::make_shared<QString>();
  whenModal<QMessageBox>([text](QMessageBox& box) {
    *text = box.text();
    box.accept();
  });
  // Return on 11, beyond the range 0 to 10, shows the error and puts the editor back to the stored
  // 5.
  QTest::keyClick(page->edt_AsInt, Qt::Key_Return);
  EXPECT_EQ(*text, "value error");
  EXPECT_EQ(page->edt_AsInt->text(), "5");
  EXPECT_EQ(page->params().Items(0).AsInteger(), 5);

  page->edt_AsInt->setFocus();
  page->edt_AsInt->selectAll();
  QTest::keyClicks(page->edt_AsInt, "7");
  QTest::keyClick(page->edt_AsInt, Qt::Key_Return);
  EXPECT_EQ(page->params().Items(0).AsInteger(), 7);
  EXPECT_EQ(page->bgp_Params->topLevelItem(0)->text(1), "[7 (0 - 10)]");

  page->bgp_Params->setCurrentItem(page->bgp_Params->topLevelItem(1));
  ASSERT_EQ(page->editors->currentWidget(), page->edt_AsGroupItem);
  EXPECT_EQ(page->edt_AsGroupItem->count(), 2);
  EXPECT_EQ(page->edt_AsGroupItem->currentIndex(), 1);
  page->edt_AsGroupItem->setFocus();
  // Up from option 1 selects option 0, stored at once.
  QTest::keyClick(page->edt_AsGroupItem, Qt::Key_Up);
  EXPECT_EQ(page->params().Items(1).AsInteger(), 0);
  EXPECT_EQ(page->bgp_Params->topLevelItem(1)->text(1), "[0 (A)]");
}

TEST(ParamFilePage, SendsTheParametersAndReceivesThemBack) {
  PageHost host;
  OneScale scale(host.station, "127.0.46");
  auto page = host.open<ParamFilePage>();
  page->params().Add(integerParam(12, "ABC", 5, 0, 10));
  page->params().Add(integerParam(20, "DEF", -1, -5, 5));
  page->rebuild();
  // The image the scale must end with is the list's own bytes.
  const auto image = page->params().SaveToBytes();
  chooseEveryScale();
  button(page.get(), "btn_DownloadSPEC")->click();
  ASSERT_TRUE(waitUntil([&] { return scale.scale().fileImage(link::kFileParameters) == image; }));

  // Cleared locally so the upload shows it refilling the list, negative value and range included.
  page->params().Clear();
  page->rebuild();
  chooseEveryScale();
  button(page.get(), "btn_UploadSPEC")->click();
  ASSERT_EQ(page->bgp_Params->topLevelItemCount(), 2);
  EXPECT_EQ(page->bgp_Params->topLevelItem(1)->text(1), "[-1 (-5 - 5)]");
}

TEST(ParamFilePage, ADamagedFileOrAScaleThatDoesNotAnswerLeavesTheListAsItWas) {
  PageHost host;
  addSilentScale(host);
  auto page = host.open<ParamFilePage>();
  page->params().Add(integerParam(12, "ABC", 5, 0, 10));
  page->rebuild();
  content::TConfigItemList other;
  other.Add(integerParam(20, "DEF", 1, 0, 5));
  other.Add(integerParam(21, "GHI", 2, 0, 5));
  // Two parameters in a damaged file; the list keeps its single parameter after this and after the
  // silent scale.
  chooseFile(imageFile(host.station, other.SaveToBytes(), true));
  EXPECT_FALSE(errorOf(page.get(), "btn_LoadSPECVa").isEmpty());
  chooseEveryScale();
  EXPECT_TRUE(errorOf(page.get(), "btn_UploadSPEC").startsWith("从电子秤回收失败: "));
  ASSERT_EQ(page->bgp_Params->topLevelItemCount(), 1);
  EXPECT_EQ(page->bgp_Params->topLevelItem(0)->text(0), "SPEC-0012.ABC");
  EXPECT_EQ(page->params().Count(), 1u);
}

// ---- user-defined barcodes ---------------------------------------------------------------

TEST(UdfBarcodePage, EditsTheChosenLayoutAtOnceAndPreviewsIt) {
  PageHost host;
  auto page = host.open<UdfBarcodePage>();
  // Edits reach host.config.UDF2 at once, without storePage.
  page->edt_UDFList->setCurrentIndex(1);  // UDF2
  page->edt_ITEMCODELEN->setValue(5);
  button(page.get(), "btn_AddBlock")->click();
  ASSERT_EQ(page->edt_BlockItems->count(), 1);
  EXPECT_EQ(page->edt_BlockItems->item(0)->text(), "数据段0");
  EXPECT_EQ(page->edt_DATASOURCE->currentText(), "重量");
  page->edt_DATASOURCELEN->setValue(5);
  // The preview grows with the lengths: five C for the item code and five W for the weight block.
  EXPECT_EQ(page->pan_PreviewUDF->text(), "F2CCCCCWWWWWS");
  page->edt_SHIFTMODE->setCurrentIndex(1);  // 右移1位
  // Shift mode 1 adds a 0 ahead of the block, which then shows four W.
  EXPECT_EQ(page->pan_PreviewUDF->text(), "F2CCCCC0WWWWS");

  const store::TEANParser& udf2 = host.config.UDF2;
  EXPECT_EQ(udf2.ItemCodeCount, 5);
  ASSERT_EQ(udf2.BlockItems.size(), 1u);
  EXPECT_EQ(udf2.BlockItems[0].SourceCount, 5);
  EXPECT_EQ(udf2.BlockItems[0].ShiftMode, 1);
  EXPECT_TRUE(host.config.UDF1.BlockItems.empty());

  // F1 brings F2; F2 cannot be cleared while F1 is set.
  page->chk_HasF1->setChecked(true);
  page->chk_HasF2->setChecked(false);
  EXPECT_TRUE(page->chk_HasF2->isChecked());
  EXPECT_TRUE(udf2.HasF1());
  EXPECT_TRUE(udf2.HasF2());
  page->chk_HasF1->setChecked(false);
  page->chk_HasF2->setChecked(false);
  EXPECT_FALSE(udf2.HasF2());

  // Deleting the last block selects the one before it.
  button(page.get(), "btn_AddBlock")->click();
  page->edt_DATASOURCE->setCurrentIndex(4);  // 店内码
  button(page.get(), "btn_AddBlock")->click();
  page->edt_BlockItems->setCurrentRow(2);
  // Deleting row 2, the last, selects row 1, and that block's source shows in the source box.
  button(page.get(), "btn_DelBlock")->click();
  EXPECT_EQ(page->edt_BlockItems->currentRow(), 1);
  EXPECT_EQ(page->edt_DATASOURCE->currentText(), "店内码");
  EXPECT_EQ(udf2.BlockItems.size(), 2u);
}

// ---- media ---------------------------------------------------------------------------------

TEST(MediaPage, ScrollMessageEditsGoIntoTheSelectedMessageAtOnce) {
  PageHost host;
  auto page = host.open<MediaPage>();
  // Thirty-two scroll messages, edited one at a time through the row chosen.
  ASSERT_EQ(page->lst_SCROLLMSG->count(), 32);
  page->lst_SCROLLMSG->setCurrentRow(2);
  const struct {
    const char* font;
    const char* red;
    int storedFont;
    int storedRed;
  } cases[] = {{"30", "255", 30, 255}, {"", "300", 26, 44}, {"7", "", 7, 0}};
  const auto& m = host.config.ScrollTextConfig.Items(2);
  // Every edit is stored at once; the cases run in order on message 2, so each starts from the
  // values the one before left.
  for (const auto& c : cases) {
    page->edt_SCROLLMSG_FONT->setText(c.font);
    page->edt_SCROLLMSG_COLORR->setText(c.red);
    EXPECT_EQ(m.Font, c.storedFont) << c.font;
    EXPECT_EQ(m.ColorR, c.storedRed) << c.red;
  }
  page->edt_SCROLLMSG_CONTEXT->setText("欢迎光临");
  page->edt_SCROLLMSG_MODE->setCurrentIndex(1);
  EXPECT_EQ(m.Context, "欢迎光临");
  EXPECT_EQ(m.Mode, store::TTextScrollMode::tsmLeftToRight);
  EXPECT_EQ(page->lst_SCROLLMSG->item(2)->text(), "滚动消息03 - [欢迎光临]");
  EXPECT_EQ(host.config.ScrollTextConfig.Items(1).Context, "");
}

TEST(MediaPage, AFontSizeItsByteCannotCarryIsRefusedWithItsRange) {
  PageHost host;
  auto page = host.open<MediaPage>();
  page->lst_SCROLLMSG->setCurrentRow(0);
  page->edt_SCROLLMSG_FONT->setText("30");
  auto text = std::make_shared<QString>();
  whenModal<QMessageBox>([text](QMessageBox& box) {
    *text = box.text();
    box.accept();
  });
  // A font of 300 does not fit the byte and is refused with the range; the stored font and the
  // edit keep 30.
  page->edt_SCROLLMSG_FONT->setText("300");
  EXPECT_EQ(*text, "字体大小: 300 超出 0..255");
  EXPECT_EQ(host.config.ScrollTextConfig.Items(0).Font, 30);
  EXPECT_EQ(page->edt_SCROLLMSG_FONT->text(), "30");
}

TEST(MediaPage, ControlValuesReachTheSettingsOnlyWhenStored) {
  PageHost host;
  auto page = host.open<MediaPage>();
  EXPECT_EQ(page->edt_MSGIDLE->text(), "10");
  EXPECT_TRUE(page->rgp_MediaMode[0]->isChecked());
  page->edt_MSGIDLE->setText("15");
  page->edt_PICTIDLE->setText("x");
  page->rgp_MediaMode[2]->setChecked(true);
  page->edt_PICTFileName->setText("/tmp/ads.zip");
  // Typing alone changes nothing until storePage.
  EXPECT_EQ(host.config.MSGIdle, 10);
  page->storePage();
  EXPECT_EQ(host.config.MSGIdle, 15);
  EXPECT_EQ(host.config.JPGIdle, 10);  // no number: kept
  EXPECT_EQ(host.config.MediaMode, 2);
  EXPECT_EQ(host.config.PICTFileName, "/tmp/ads.zip");

  page->edt_MSGIDLE->setText("20");
  page->edt_PICTIDLE->setText("300");
  // 300 for the picture idle time makes storePage throw, and the valid 20 typed with it is not
  // stored either.
  EXPECT_THROW(page->storePage(), Exception);
  EXPECT_EQ(host.config.MSGIdle, 15);  // nothing stored
}

TEST(MediaPage, SendsTheControlValuesFromTheStoredSettings) {
  PageHost host;
  OneScale scale(host.station, "127.0.47");
  host.config.MSGIdle = 5;
  host.config.JPGIdle = 6;
  host.config.MediaMode = 1;
  auto page = host.open<MediaPage>();
  page->edt_MSGIDLE->setText("99");  // typed, not stored: not sent
  chooseEveryScale();
  button(page.get(), "btn_DownloadMediaCTRL")->click();
  link::MemoryStream expected;
  // The expected file is three one-byte records numbered 1 to 3: MSGIdle, JPGIdle, MediaMode.
  const std::uint8_t values[] = {5, 6, 1};
  for (std::uint32_t record = 1; record <= 3; ++record)
    link::WriteRecordImage(expected, record, std::span(values).subspan(record - 1, 1));
  ASSERT_TRUE(
      waitUntil([&] { return scale.scale().fileImage(link::kFileMediaControl) == expected.vector(); }));
}

// ---- logos -----------------------------------------------------------------------------------

TEST(LogoPage, LoadsAPictureIntoTheSelectedLogoAndRefusesATooLargeFile) {
  PageHost host;
  auto page = host.open<LogoPage>();
  ASSERT_EQ(page->lst_LOGO->count(), 16);
  EXPECT_EQ(page->lst_LOGO->item(15)->text(), "LOGO16");
  const auto folder = host.station.folder().root();
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString small = QString::fromStdString((folder / "logo.png").string());
  ASSERT_TRUE(picture.save(small));
  const std::string big = (folder / "big.bin").string();
  // A 65536-byte file, which the page refuses as too big.
  std::ofstream(big, std::ios::binary) << std::string(65536, 'x');

  page->lst_LOGO->setCurrentRow(2);
  page->loadSelectedLogo(small);
  EXPECT_FALSE(host.logos.Logos[2].empty());
  // The preview shows the loaded picture at its own 40 by 20 size.
  EXPECT_EQ(page->img_LOGO->pixmap().size(), QSize(40, 20));

  const auto before = host.logos.Logos[2];
  try {
    page->loadSelectedLogo(QString::fromStdString(big));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), msg(Id::err_message_filesize_toobig));
  }
  EXPECT_EQ(host.logos.Logos[2], before);

  page->lst_LOGO->setCurrentRow(0);
  // Logo 0 is empty, so choosing it clears the preview.
  EXPECT_TRUE(page->img_LOGO->pixmap().isNull());
  page->lst_LOGO->setCurrentRow(2);
  button(page.get(), "btn_DeleteLOGO")->click();
  EXPECT_TRUE(host.logos.Logos[2].empty());
  EXPECT_TRUE(page->img_LOGO->pixmap().isNull());
}

TEST(LogoPage, SendsTheLogosOfTheWindowAndReceivesThem) {
  PageHost host;
  OneScale scale(host.station, "127.0.48");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  const QString file = QString::fromStdString((host.station.folder().root() / "l.png").string());
  ASSERT_TRUE(picture.save(file));
  auto page = host.open<LogoPage>();
  page->lst_LOGO->setCurrentRow(4);
  page->loadSelectedLogo(file);
  chooseEveryScale();
  button(page.get(), "btn_SendLOGO")->click();
  // The logo file has one record per logo numbered from 1, empty logos included.
  link::MemoryStream expected;
  for (std::size_t i = 0; i < store::TLOGOConfig::kCount; ++i)
    link::WriteRecordImage(expected, static_cast<std::uint32_t>(i + 1), host.logos.Logos[i]);
  ASSERT_TRUE(waitUntil([&] { return scale.scale().fileImage(link::kFileLogo) == expected.vector(); }));

  const auto sent = host.logos.Logos[4];
  // Cleared here so the receive visibly restores it.
  host.logos.Logos[4].clear();
  chooseEveryScale();
  button(page.get(), "btn_RecvLOGO")->click();
  EXPECT_EQ(host.logos.Logos[4], sent);
}

TEST(TextsPage, SendsTheShopNamesOfTheWindowAndReceivesThem) {
  PageHost host;
  OneScale scale(host.station, "127.0.49");
  host.config.ShopNameConfig.Items(0).Context = "Steelyard Market";
  auto page = host.open<TextsPage>();
  chooseEveryScale();
  button(page.get(), "btn_SendShopToScale")->click();
  ASSERT_TRUE(waitUntil([&] { return !scale.scale().fileImage(link::kFileShopName).empty(); }));

  host.config.ShopNameConfig.Items(0).Context = "changed here";
  chooseEveryScale();
  button(page.get(), "btn_RecvShopFromScale")->click();
  // The receive overwrites the local change, and the list entry shows the received name.
  EXPECT_EQ(host.config.ShopNameConfig.Items(0).Context, "Steelyard Market");
  EXPECT_EQ(page->shopNames.list->item(0)->text(), "店名01 - [Steelyard Market]");
}

// ---- every page --------------------------------------------------------------------------------

// The controls a person works with.
bool isControl(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w);
}

TEST(ConfigPages, EveryControlIsReachedByTabAndNoAcceleratorIsTakenTwice) {
  using P = ConfigPageId;
  // The eight pages whose controls this file tests.
  const P mine[] = {P::FuncKeys,    P::Environment, P::Market, P::Spec,
                    P::UdfBarcodes, P::Media,       P::Logo,   P::Clerks};
  PageHost host;
  for (P id : mine) {
    const int index = static_cast<int>(id);
    ASSERT_NE(configPageEntry(id).create, nullptr) << index;
    auto page = configPageEntry(id).create(host.context, nullptr);
    page->loadPage();
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));

    QSet<QWidget*> expected;
    // Only visible, enabled controls not inside another control are expected, so a spin box's
    // inner edit is not counted on its own.
    for (QWidget* w : page->findChildren<QWidget*>())
      // Radio buttons are chosen with the arrow keys once their group has focus.
      if (isControl(w) && !isControl(w->parentWidget()) && w->isVisible() && w->isEnabled() &&
          !qobject_cast<QRadioButton*>(w))
        expected.insert(w);
    QTest::keyClick(page.get(), Qt::Key_Tab);
    QSet<QWidget*> reached;
    // Three Tab presses per control plus ten give focus room to go around the whole order; each
    // focused widget and all its parents count as reached, so focus inside a control reaches that
    // control.
    for (int i = 0; i < 3 * static_cast<int>(expected.size()) + 10; ++i) {
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr) << index;
      for (QWidget* w = focused; w; w = w->parentWidget()) reached.insert(w);
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (QWidget* w : expected)
      EXPECT_TRUE(reached.contains(w)) << index << " " << w->objectName().toStdString();

    QMap<QChar, QString> taken;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
      else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
      // The letter after the first & is the accelerator; a & at the end has none.
      const qsizetype amp = text.indexOf('&');
      if (amp < 0 || amp + 1 >= text.size()) continue;
      const QChar key = text[amp + 1].toUpper();
      EXPECT_FALSE(taken.contains(key))
          << index << " " << text.toStdString() << " and " << taken.value(key).toStdString();
      // The settings window's own buttons take A, O and C.
      EXPECT_FALSE(key == 'A' || key == 'O' || key == 'C') << index << " " << text.toStdString();
      taken.insert(key, text);
    }
  }
}

}  // namespace
}  // namespace steelyard::gui

/*
 * Drives the label designer window with drops, typed editor values, keys, mouse drags and toolbar
 * actions, then checks the label object, the panel's pixels, the files written and the undo stack.
 * The Designer wrapper shows and activates a window, with or without a station, and sends the
 * drag-enter and drop events a palette drag would. typeInto and clickChoice act on property
 * editors as a user would. All files go to one temporary folder per test process. Boxes and
 * dialogs are answered by whenModal, set up before the call that opens them; the final test sends
 * a layout to a simulated scale and reads it back.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUndoStack>

#include <filesystem>
#include <fstream>

#include "core/labels/label_files.h"
#include "core/link/codec.h"
#include "core/link/memory_stream.h"
#include "core/store/scale_table.h"
#include "gui/designer/item_palette.h"
#include "gui/designer/label_designer.h"
#include "gui/designer/label_panel.h"
#include "gui/designer/property_panel.h"
#include "gui/texts.h"
#include "gui_test_support.h"
#include "render/label_renderer.h"

namespace steelyard::gui {
namespace {

using labels::LabelKind;
using labels::TLabelItem;
using testing::Station;
using testing::waitUntil;
using testing::whenModal;

// A shown designer without a station: files, edits, drawing.
class Designer {
 public:
  // Activation is forced and awaited because key tests send shortcuts to the window; the
  // constructor throws if the window never becomes active.
  explicit Designer(gui::Station* station = nullptr) : w(station) {
    w.show();
    QApplication::setActiveWindow(&w);
    if (!QTest::qWaitForWindowActive(&w)) throw std::runtime_error("designer not active");
  }
  Tfrm_LabelDesigner w;
  labels::TPrintLabelBasic& label() { return w.label(); }
  // find() is dereferenced without a check, so the name must be one the label has.
  TLabelItem& item(const char* name) { return *label().find(name); }
  // The item's position in the label's list; the palette and the drag data both refer to items by
  // this index.
  int indexOf(const char* name) { return label().IndexOf(label().find(name)); }

  // What a palette button's drag delivers to the panel.
  void drop(const char* name, QPoint at) {
    // The drag data carries only the item's index, as decimal text, under LabelPanel's MIME type.
    QMimeData data;
    data.setData(LabelPanel::kItemMimeType, QByteArray::number(indexOf(name)));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.pan_Label, &enter);
    // The drop is sent only after the enter event was accepted, as in a real drag. A failed ASSERT
    // here returns from drop alone, not from the calling test.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.pan_Label, &dropped);
  }
  // The label's saved bytes, used to compare whole layouts.
  std::vector<std::uint8_t> stream() { return label().SaveToStream(); }
  // Clean, so that tearing down asks nothing.
  ~Designer() { w.undoStack()->setClean(); }
};

// Select-all makes the typed keys replace the old text; Return then ends the entry as a user
// would.
void typeInto(QLineEdit* edit, const QString& text) {
  ASSERT_TRUE(edit->isVisible()) << edit->objectName().toStdString();
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Clicks the button at position index among the box's descendant buttons, in findChildren order.
void clickChoice(QGroupBox* box, int index) {
  ASSERT_TRUE(box->isVisible()) << box->objectName().toStdString();
  auto buttons = box->findChildren<QAbstractButton*>();
  ASSERT_LT(index, buttons.size());
  QTest::mouseClick(buttons[index], Qt::LeftButton);
}

std::filesystem::path tempFile(const std::string& name) {
  // Static, so it is made on first use and shared by every test in the process.
  static const auto dir = jobs::testing::uniqueTempDir("sy-designer");
  return dir / name;
}

// Writes the bytes as they are, replacing any existing file, so a damaged file can be opened
// later.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One item of every kind the designer offers, placed by a drop and edited
// through its editor in the property panel.
struct PlaceCase {
  // edit acts on the property panel after the drop has selected the item; check then reads the
  // item itself.
  LabelKind kind;
  const char* item;
  QPoint at;
  std::function<void(PropertyPanel&)> edit;
  std::function<void(const TLabelItem&)> check;
};

// Built once. Each entry names the layout kind it belongs to, and the test skips entries of the
// other kind.
const std::vector<PlaceCase>& placeCases() {
  using namespace labels;
  static const std::vector<PlaceCase> cases{
      {LabelKind::Plu,
       "ShopName",
       {10, 80},
       [](PropertyPanel& p) { clickChoice(p.rgb_LabelItemFont, 5); },
       [](const TLabelItem& i) { EXPECT_EQ(i.Font(), TFontSize::fsG5); }},
      {LabelKind::Plu,
       "PluNo",
       {20, 120},
       [](PropertyPanel& p) {
         clickChoice(p.rgb_LabelItemAlignment, 2);
         QTest::mouseClick(p.chk_FontBold, Qt::LeftButton);
       },
       [](const TLabelItem& i) {
         EXPECT_EQ(i.Alignment(), TAlignment::taCenter);
         EXPECT_TRUE(i.Bold());
       }},
      {LabelKind::Plu,
       "PluName",
       {300, 70},
       [](PropertyPanel& p) { clickChoice(p.rgb_Angle, 1); },
       [](const TLabelItem& i) {
         EXPECT_EQ(i.Angle(), TXAngle::xa090);
         // Turned 90 degrees from the drop point (300,70), the bounds are 30 dots wide and 120
         // high.
         EXPECT_EQ(i.BoundsRect(), (TRect{300, 70, 330, 190}));
       }},
      {LabelKind::Plu,
       "BarCode",
       {10, 160},
       [](PropertyPanel& p) {
         p.edt_Context->selectAll();
         // Typed without Return; the check expects the item to have the text already.
         QTest::keyClicks(p.edt_Context, "12345670");
       },
       [](const TLabelItem& i) {
         EXPECT_EQ(i.AsString(), "12345670");
         EXPECT_EQ(static_cast<const TLabelItemT3&>(i).Symbology(), TBarcodeSymbology::EAN8);
       }},
      {LabelKind::Plu,
       "Pict",
       {220, 200},
       [](PropertyPanel& p) { typeInto(p.edt_LOGONo, "3"); },
       [](const TLabelItem& i) { EXPECT_EQ(static_cast<const TLabelItemT4&>(i).LOGONO(), 3); }},
      {LabelKind::Plu,
       "STXT01",
       {220, 240},
       [](PropertyPanel& p) {
         // The Chinese part is inserted as text and the rest typed after it, so the item ends with
         // both in that order.
         p.edt_Context->insertPlainText(QString::fromUtf8("净含量"));
         QTest::keyClicks(p.edt_Context, "500g");
       },
       [](const TLabelItem& i) { EXPECT_EQ(i.AsString(), "净含量500g"); }},
      {LabelKind::Plu,
       "Rect1",
       {0, 64},
       [](PropertyPanel& p) { QTest::mouseClick(p.chk_Border[1], Qt::LeftButton); },
       [](const TLabelItem& i) { EXPECT_EQ(static_cast<const TLabelItemT6&>(i).Border(), 15 & ~8); }},
      {LabelKind::Sum,
       "QRCode",
       {200, 80},
       [](PropertyPanel& p) { clickChoice(p.rgp_QRSize, 2); },
       [](const TLabelItem& i) {
         EXPECT_EQ(static_cast<const TLabelItemT5&>(i).QRSize(), 2);
         // QR size choice 2 must make the item 195 dots wide.
         EXPECT_EQ(i.Width(), 195);
       }},
      {LabelKind::Sum,
       "SlAmt",
       {10, 100},
       [](PropertyPanel& p) { typeInto(p.edt_WidthMM, "20"); },
       [](const TLabelItem& i) { EXPECT_EQ(i.Width(), 160); }},
  };
  return cases;
}

TEST(LabelDesigner, EveryKindPlacedAndEditedSurvivesSaveAndReopenAndUndoesToTheEmptyLayout) {
  for (LabelKind kind : {LabelKind::Plu, LabelKind::Sum}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Designer d;
    d.w.newLabel(kind);
    // Bytes of the empty layout, which undoing every step must give back.
    const auto empty = d.stream();
    for (const PlaceCase& c : placeCases()) {
      if (c.kind != kind) continue;
      SCOPED_TRACE(c.item);
      d.drop(c.item, c.at);
      TLabelItem& item = d.item(c.item);
      EXPECT_EQ(item.Status(), 7);
      EXPECT_EQ(QPoint(item.Left(), item.Top()), c.at);
      EXPECT_EQ(d.label().SelectedItem(), &item);
      // While an item is on the label its palette button is disabled; undoing everything enables
      // every button again, as checked below.
      EXPECT_FALSE(d.w.palette->buttonFor(d.indexOf(c.item))->isEnabled());
      EXPECT_EQ(d.w.cbx_Items->currentText(), qs(item.Caption()));
      c.edit(*d.w.properties);
      c.check(item);
    }
    // With nothing selected the size editors are the label's.
    d.label().setSelectedItem(nullptr);
    // With nothing selected, 320 typed into edt_Height sets the label's YLength and the panel's
    // height.
    typeInto(d.w.properties->edt_Height, "320");
    EXPECT_EQ(d.label().YLength(), 320);
    EXPECT_EQ(d.w.pan_Label->height(), 320);
    EXPECT_TRUE(d.w.isChanged());

    const auto file = tempFile("every-kind-" + std::to_string(static_cast<int>(kind)) + ".LBF");
    ASSERT_TRUE(d.w.saveFile(QString::fromStdString(file.string())));
    EXPECT_FALSE(d.w.isChanged());
    // After the path comes [*], Qt's placeholder for the window-modified mark.
    EXPECT_TRUE(d.w.windowTitle().endsWith(" - " + QString::fromStdString(file.string()) + "[*]"));
    const auto saved = d.stream();

    // A second window reads the file back: same bytes, same kind, and the mode group's checked id
    // equal to the kind's number.
    Designer again;
    ASSERT_TRUE(again.w.openFile(QString::fromStdString(file.string())));
    EXPECT_EQ(again.label().kind(), kind);
    EXPECT_EQ(again.stream(), saved);
    EXPECT_EQ(again.w.rgrp_LabelMode->checkedId(), static_cast<int>(kind));
    EXPECT_FALSE(again.w.isChanged());

    while (d.w.undoStack()->canUndo()) d.w.undoStack()->undo();
    EXPECT_EQ(d.stream(), empty);
    EXPECT_EQ(d.w.cbx_Items->count(), 0);
    EXPECT_EQ(d.label().SelectedItem(), nullptr);
    for (int i = 0; i < d.label().Count(); ++i)
      if (QPushButton* b = d.w.palette->buttonFor(i)) {
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
      }
    // Undone past the save point counts as changed; redoing back to it is unchanged again, because
    // the save marked that point clean.
    EXPECT_TRUE(d.w.isChanged());
    while (d.w.undoStack()->canRedo()) d.w.undoStack()->redo();
    EXPECT_EQ(d.stream(), saved);
    EXPECT_FALSE(d.w.isChanged());
  }
}

TEST(LabelDesigner, ShiftArrowsMoveAndCtrlArrowsResizeTheSelectedItemOneDot) {
  const struct {
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    int left, top, width, height;
  } cases[] = {
      {Qt::ShiftModifier, Qt::Key_Left, 99, 50, 120, 30},
      {Qt::ShiftModifier, Qt::Key_Right, 101, 50, 120, 30},
      {Qt::ShiftModifier, Qt::Key_Up, 100, 49, 120, 30},
      {Qt::ShiftModifier, Qt::Key_Down, 100, 51, 120, 30},
      {Qt::ControlModifier, Qt::Key_Left, 100, 50, 119, 30},
      {Qt::ControlModifier, Qt::Key_Right, 100, 50, 121, 30},
      {Qt::ControlModifier, Qt::Key_Up, 100, 50, 120, 29},
      {Qt::ControlModifier, Qt::Key_Down, 100, 50, 120, 31},
      {Qt::NoModifier, Qt::Key_Left, 100, 50, 120, 30},
      {Qt::NoModifier, Qt::Key_Down, 100, 50, 120, 30},
  };
  // PluNo is dropped at 100,50 and is 120 by 30 dots: Shift moves it one dot, Ctrl resizes it one
  // dot, and a plain arrow changes nothing.
  Designer d;
  d.drop("PluNo", {100, 50});
  TLabelItem& item = d.item("PluNo");
  // The panel holds the focus, while the keys are sent to the window itself.
  d.w.pan_Label->setFocus();
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    QTest::keyClick(&d.w, c.key, c.modifiers);
    EXPECT_EQ(item.Left(), c.left);
    EXPECT_EQ(item.Top(), c.top);
    EXPECT_EQ(item.Width(), c.width);
    EXPECT_EQ(item.Height(), c.height);
    EXPECT_EQ(d.w.properties->edt_Left->text().toInt(), c.left);
    EXPECT_EQ(d.w.properties->edt_Width->text().toInt(), c.width);
    // A plain arrow made no change, so there is no step to undo.
    if (c.modifiers == Qt::NoModifier) continue;
    // Ctrl+Z after each step puts the item back at 100,50,120,30, so every case starts from the
    // same rectangle.
    QTest::keyClick(&d.w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(QRect(item.Left(), item.Top(), item.Width(), item.Height()), QRect(100, 50, 120, 30));
  }
  // The window takes them before an editor that has the focus.
  d.w.properties->edt_Top->setFocus();
  QTest::keyClick(d.w.properties->edt_Top, Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(item.Width(), 119);
  // Back to width 120 before the next check.
  d.w.undoStack()->undo();
  // Held down, a key makes one step to undo; Ctrl+Y does it again.
  for (int i = 0; i < 5; ++i) QTest::keyClick(&d.w, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(item.Left(), 105);
  // One undo takes back all five moves, so the presses were merged into a single step; Ctrl+Y then
  // repeats all five.
  QTest::keyClick(&d.w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(item.Left(), 100);
  QTest::keyClick(&d.w, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(item.Left(), 105);
  // Delete on the panel takes the item off the label.
  d.w.pan_Label->setFocus();
  QTest::keyClick(d.w.pan_Label, Qt::Key_Delete);
  // Delete leaves the item unplaced, enables its palette button again and removes it from the
  // combo.
  EXPECT_FALSE(item.placed());
  EXPECT_TRUE(d.w.palette->buttonFor(d.indexOf("PluNo"))->isEnabled());
  EXPECT_EQ(d.w.cbx_Items->count(), 0);
}

TEST(LabelDesigner, MouseDragsMoveWithinTheLabelAndHandlesResize) {
  Designer d;
  d.drop("PluNo", {300, 50});
  TLabelItem& item = d.item("PluNo");
  QWidget* panel = d.w.pan_Label;
  // Past the right edge: flush with XLength, size kept.
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(310, 60));
  QTest::mouseMove(panel, QPoint(600, 70));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(600, 70));
  EXPECT_EQ(item.BoundsRect(), (labels::TRect{448 - 120, 60, 448, 90}));
  // The bottom-right handle moves only the right and bottom edges.
  const labels::TRect r = item.BoundsRect();
  // Grabbed at (447,89) inside the bottom-right corner and moved 20 left and 10 down: right 448 →
  // 428 and bottom 90 → 100. Left and top stay at 328,60, so the width is 100.
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(r.Right - 1, r.Bottom - 1));
  QTest::mouseMove(panel, QPoint(r.Right - 21, r.Bottom + 9));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(r.Right - 21, r.Bottom + 9));
  EXPECT_EQ(item.BoundsRect(), (labels::TRect{328, 60, 428, 100}));
  EXPECT_EQ(d.w.properties->edt_Width->text(), "100");
  d.w.undoStack()->undo();
  d.w.undoStack()->undo();
  // Two undos take back the resize, then the move, leaving the rectangle the item had after the
  // drop.
  EXPECT_EQ(item.BoundsRect(), (labels::TRect{300, 50, 420, 80}));
  // A click on empty label deselects; one on the item selects it.
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(20, 250));
  EXPECT_EQ(d.label().SelectedItem(), nullptr);
  // With nothing selected, the layout's editors show and the item's are hidden.
  EXPECT_TRUE(d.w.properties->edt_LabelNo->isVisible());
  EXPECT_FALSE(d.w.properties->edt_Left->isVisible());
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(305, 55));
  EXPECT_EQ(d.label().SelectedItem(), &item);
  EXPECT_FALSE(d.w.properties->edt_LabelNo->isVisible());
}

TEST(LabelDesigner, AHandleDraggedPastTheLabelEdgeStopsThereAndTheOppositeEdgesStay) {
  // PluNo dropped at (300, 50): 300..419 x 50..79 on the 448 x 296 label.
  const struct {
    const char* handle;
    QPoint grab, to;
    labels::TRect expected;
  } cases[] = {
      {"bottom-right", {419, 79}, {700, 400}, {300, 50, 448, 296}},
      {"top-left", {300, 50}, {-60, -40}, {0, 0, 420, 80}},
      {"right-middle", {419, 64}, {1000, 64}, {300, 50, 448, 80}},
      {"bottom-middle", {359, 79}, {359, 900}, {300, 50, 420, 296}},
  };
  // A fresh designer for each case, so every drag starts from the dropped rectangle.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    Designer d;
    d.drop("PluNo", {300, 50});
    QWidget* panel = d.w.pan_Label;
    QTest::mousePress(panel, Qt::LeftButton, {}, c.grab);
    QTest::mouseMove(panel, c.to);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, c.to);
    EXPECT_EQ(d.item("PluNo").BoundsRect(), c.expected);
  }
}

TEST(LabelDesigner, ALabelSizeNoScalePrintsIsRefusedWhereItIsTyped) {
  const struct {
    QLineEdit* PropertyPanel::*edit;
    const char* typed;
    const char* bound;
    const char* kept;
  } cases[] = {{&PropertyPanel::edt_Width, "12000", "0..640", "448"},
               {&PropertyPanel::edt_HeightMM, "400", "0..2400", "37"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Designer d;
    QLineEdit* edit = d.w.properties->*c.edit;
    QString error;
    // Set up before typing, because Return opens the box and waits. stop ends the polling
    // afterwards, so it cannot answer a box from a later case.
    const auto stop = whenModal<QMessageBox>([&error](QMessageBox& box) {
      error = box.text();
      box.accept();
    });
    typeInto(edit, c.typed);
    *stop = true;
    EXPECT_TRUE(error.contains(c.bound)) << error.toStdString();
    EXPECT_EQ(d.label().XLength(), 448);
    EXPECT_EQ(d.label().YLength(), 296);
    // The refused value changes neither the label's size nor the panel's.
    EXPECT_EQ(d.w.pan_Label->size(), QSize(448, 296));
    EXPECT_EQ(edit->text(), c.kept);
  }
}

// What the panel shows once pending paints are done.
QImage panelPixels(Designer& d) {
  // Paints are queued, so pending events are processed before the grab, or the image could lag the
  // last change.
  QApplication::processEvents();
  // Converted to RGB32 before the exact pixel comparison.
  return d.w.pan_Label->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(LabelDesigner, ThePanelShowsExactlyWhatTheRendererDraws) {
  Designer d;
  // Renders the label with a fresh LabelRenderer and requires the same size and identical pixels
  // to what the panel shows.
  auto expectSamePixels = [&](const char* what) {
    SCOPED_TRACE(what);
    const QImage shown = panelPixels(d);
    render::LabelRenderer renderer;
    const QImage drawn = renderer.render(d.label());
    ASSERT_EQ(shown.size(), drawn.size());
    EXPECT_TRUE(shown == drawn);
  };
  for (int t = 0; t < 2; ++t) {
    d.w.newFromTemplate(t);
    // Selects the first listed item when the template has any, so each comparison is made with an
    // item selected where possible.
    d.label().setSelectedItem(d.w.cbx_Items->count() ? &d.label().Items(d.w.cbx_Items->itemData(0).toInt())
                                                     : nullptr);
    expectSamePixels(t == 0 ? "subtotal template" : "statistics template");
  }
  d.w.newLabel(LabelKind::Plu);
  int n = 0;
  // Places every item the palette offers, four to a row, 100 dots apart across and 25 dots per row
  // down; for example, the sixth item (n = 5) goes to (100, 25).
  for (int i = 0; i < d.label().Count(); ++i)
    if (d.w.palette->buttonFor(i)) {
      d.w.placeItem(i, QPoint(n % 4 * 100, n / 4 * 25));
      ++n;
    }
  // One item's angle and two layout values are then changed by name.
  d.w.setProperty("PluName.Angle", "2");
  d.w.setProperty("StartPosition", "24");
  d.w.setProperty("Interval", "16");
  expectSamePixels("every PLU label item");
  // The panel keeps its drawing between paints: an undo must replace it.
  d.w.undoStack()->undo();
  expectSamePixels("one edit undone");
}

TEST(LabelDesigner, LogoItemsShowTheStationsLogoPictures) {
  Station station;
  gui::Station& shared = station.shared();
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::black);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  // Slot 2 of the station's logo list, which the item's LOGONO of 3 must pick up below.
  shared.logoConfig().Logos[2].assign(png.begin(), png.end());

  Designer d(&shared);
  d.w.newLabel(LabelKind::Plu);
  d.w.placeItem(d.indexOf("Pict"), QPoint(100, 60));
  d.w.setProperty("Pict.LOGONO", "3");
  const QImage shown = panelPixels(d);
  // The panel matches a renderer given the station's logos.
  EXPECT_TRUE(shown == render::LabelRenderer(shared.logos()).render(d.label()));
  EXPECT_FALSE(shown == render::LabelRenderer().render(d.label())) << "the caption, not the picture";
}

TEST(LabelDesigner, ADamagedFileShowsTheErrorAndKeepsTheCurrentLayout) {
  auto good = labels::createLabel(LabelKind::Plu);
  good->find("PluName")->setStatus(3);
  const auto stream = good->SaveToStream();
  const auto source = good->SaveSourceToBytes();
  auto unknown = stream;
  const std::string name = "PluName.Left";
  // The property name is found as plain text in the saved bytes; the ASSERT makes sure it is there
  // before it is altered.
  auto at = std::search(unknown.begin(), unknown.end(), name.begin(), name.end());
  ASSERT_NE(at, unknown.end());
  at[1] = 'X';  // "PXuName.Left"
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool intoCurrent;  // "打开源标签" reads into the shown layout
  } cases[] = {
      {"cut component stream",
       {stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)},
       false},
      {"unknown property", unknown, false},
      {"neither kind", {'n', 'o', 't', ' ', 'a', ' ', 'l', 'a', 'b', 'e', 'l'}, false},
      {"cut source label", {source.begin(), source.begin() + 200}, false},
      {"cut source label into the layout", {source.begin(), source.begin() + 200}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a changed layout (ShopName placed, its font set), so a failed open can
    // be seen to leave it as it was.
    Designer d;
    d.drop("ShopName", {40, 90});
    d.w.setProperty("ShopName.Font", "6");
    const auto file = tempFile("damaged.LBF");
    writeBytes(file, c.bytes);
    const auto before = d.stream();
    const labels::TPrintLabelBasic* shown = &d.label();
    // Step count before the open; a failed open must add none.
    const int steps = d.w.undoStack()->count();
    QString error;
    whenModal<QMessageBox>([&error](QMessageBox& box) {
      error = box.text();
      box.accept();
    });
    // openSourceFile's result is not checked here, while openFile must return false.
    if (c.intoCurrent)
      d.w.openSourceFile(QString::fromStdString(file.string()));
    else
      EXPECT_FALSE(d.w.openFile(QString::fromStdString(file.string())));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(&d.label(), shown);
    EXPECT_EQ(d.stream(), before);
    EXPECT_EQ(d.w.undoStack()->count(), steps);
    // The damaged file never becomes the layout's file.
    EXPECT_TRUE(d.label().FileName().empty());
  }
}

TEST(LabelDesigner, AsksBeforeDroppingChangesAndHonoursTheAnswer) {
  Designer d;
  d.drop("PluNo", {10, 70});
  const auto file = tempFile("asked.LBF");
  // Removed first, so exists() shows whether this test saved it.
  std::filesystem::remove(file);
  // A file name is set, so a Yes answer has somewhere to save.
  d.label().setFileName(file.string());
  const struct {
    QMessageBox::StandardButton answer;
    bool dropped;
    bool saved;
  } cases[] = {{QMessageBox::Cancel, false, false}, {QMessageBox::Yes, true, true}};
  for (const auto& c : cases) {
    QString question;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      question = box.text();
      box.done(c.answer);
    });
    d.w.newLabel(LabelKind::Total);
    EXPECT_EQ(question, msg(mainconsts::Id::str_designer_ask_save));
    EXPECT_EQ(d.label().kind() == LabelKind::Total, c.dropped);
    EXPECT_EQ(std::filesystem::exists(file), c.saved);
  }
  // Unchanged, nothing is asked.
  d.w.newLabel(LabelKind::Sum);
  EXPECT_EQ(d.label().kind(), LabelKind::Sum);
  // Closing asks too; No drops the changes.
  d.w.setProperty("StartPosition", "40");
  whenModal<QMessageBox>([](QMessageBox& box) { box.done(QMessageBox::Cancel); });
  d.w.close();
  // Cancel keeps the window open.
  EXPECT_TRUE(d.w.isVisible());
  whenModal<QMessageBox>([](QMessageBox& box) { box.done(QMessageBox::No); });
  d.w.close();
  // No closes it without saving.
  EXPECT_FALSE(d.w.isVisible());
}

TEST(LabelDesigner, TemplatesLoadTheSameLayoutEachTimeWithTheDefaultLabelNumber) {
  Designer d;
  for (int t = 0; t < 2; ++t) {
    d.w.newFromTemplate(t);
    const auto first = d.stream();
    // Template t is id t + 1 in the mode group.
    EXPECT_EQ(d.w.rgrp_LabelMode->checkedId(), t + 1);
    EXPECT_EQ(d.label().LabelNo(), 1);
    EXPECT_GT(d.w.cbx_Items->count(), 3);
    // Loading the same template again gives identical bytes and label number 1, and counts as
    // unchanged.
    d.w.newFromTemplate(t);
    EXPECT_EQ(d.stream(), first);
    EXPECT_EQ(d.label().LabelNo(), 1);
    EXPECT_FALSE(d.w.isChanged());
  }
}

TEST(LabelDesigner, HiddenItemsAreNotOfferedButADroppedFilesOnesDrawAndSelect) {
  auto label = labels::createLabel(LabelKind::Plu);
  TLabelItem& text01 = *label->find("Text01");
  text01.setStatus(3);
  // Text01 is saved placed at (200,150), so the click at (205,155) below falls inside it.
  text01.setLeft(200);
  text01.setTop(150);
  const auto file = tempFile("hidden.LBF");
  labels::saveLabelFile(*label, file.string(), labels::LabelFileFormat::ComponentStream);

  Designer d;
  // The palette offers no button for Text01 or Grid, but does offer one for STXT01.
  EXPECT_EQ(d.w.palette->buttonFor(d.indexOf("Text01")), nullptr);
  EXPECT_EQ(d.w.palette->buttonFor(d.indexOf("Grid")), nullptr);
  EXPECT_NE(d.w.palette->buttonFor(d.indexOf("STXT01")), nullptr);
  ASSERT_TRUE(d.w.openFile(QString::fromStdString(file.string())));
  // Even once the file has placed it, Text01 is not listed in cbx_Items.
  EXPECT_EQ(d.w.cbx_Items->findText(qs(d.item("Text01").Caption())), -1);
  // Dropping a hidden item is refused.
  d.w.placeItem(d.indexOf("Grid"), {10, 10});
  // placeItem on an item the palette does not offer leaves it off the label.
  EXPECT_FALSE(d.item("Grid").placed());
  QTest::mouseClick(d.w.pan_Label, Qt::LeftButton, {}, QPoint(205, 155));
  // A click inside Text01 still selects it on the panel.
  EXPECT_EQ(d.label().SelectedItem(), &d.item("Text01"));
}

TEST(LabelDesigner, EditorsShowOnlyWhatTheSelectedObjectPublishes) {
  Designer d;
  PropertyPanel& p = *d.w.properties;
  struct Shown {
    const char* selected;  // null: the layout
    std::vector<QWidget*> visible;
    std::vector<QWidget*> hidden;
  };
  const Shown cases[] = {
      {nullptr,
       {p.edt_LabelNo, p.edt_StartPosition, p.edt_LabelIntervalMM, p.edt_Width, p.edt_HeightMM, p.rgb_Angle},
       {p.edt_Left, p.rgb_LabelItemStatus, p.rgb_LabelItemFont, p.grp_Context, p.cgp_Border, p.edt_LOGONo}},
      {"PluNo",
       {p.edt_Left, p.edt_TopMM, p.rgb_LabelItemStatus, p.rgb_LabelItemFont, p.rgb_LabelItemAlignment,
        p.chk_FontBold},
       {p.edt_LabelNo, p.grp_Context, p.cgp_Border, p.rgp_QRSize, p.edt_ColWidth[0]}},
      {"PluName",
       {p.rgb_LabelItemAlignment, p.rgb_Angle, p.chk_FontDHeight},
       {p.rgb_LabelItemFont, p.grp_Context}},
      {"STXT02", {p.rgb_LabelItemFont, p.grp_Context}, {p.cgp_Border}},
      {"Pict2", {p.edt_LOGONo}, {p.rgb_Angle, p.grp_Context, p.chk_FontItalic}},
      {"Rect2", {p.cgp_Border}, {p.rgb_Angle, p.grp_Context, p.cgp_GridLine}},
  };
  // Each named item is placed at (0,64) and selected. All cases share one designer, so items from
  // earlier cases stay placed.
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.selected ? c.selected : "layout");
    if (c.selected) {
      d.w.placeItem(d.indexOf(c.selected), {0, 64});
      d.label().setSelectedItem(&d.item(c.selected));
    } else {
      d.label().setSelectedItem(nullptr);
    }
    for (QWidget* w : c.visible) EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    for (QWidget* w : c.hidden) EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  }
  // A millimetre edit undoes to the exact dots.
  d.w.setProperty("Rect2.Left", "13");
  // Left is set to 13 dots, then 4 mm typed: 4 × 8 = 32 dots. The undo gives back exactly 13, not
  // a value rounded through 1.625 mm.
  typeInto(p.edt_LeftMM, "4");
  EXPECT_EQ(d.item("Rect2").Left(), 32);
  EXPECT_EQ(p.edt_Left->text(), "32");
  d.w.undoStack()->undo();
  EXPECT_EQ(d.item("Rect2").Left(), 13);
  // A value past the print head is kept out and leaves no step behind.
  const int steps = d.w.undoStack()->count();
  // 449 is one past the 448-dot width: it is refused, the editor shows 13 again, and no undo step
  // is added.
  typeInto(p.edt_Left, "449");
  EXPECT_EQ(d.item("Rect2").Left(), 13);
  EXPECT_EQ(p.edt_Left->text(), "13");
  EXPECT_EQ(d.w.undoStack()->count(), steps);
}

TEST(LabelDesigner, SourceLabelFilesReadIntoTheLayoutAndAreWrittenBackInTheirOwnKind) {
  Designer d;
  d.drop("PluName", {16, 72});
  d.drop("Rect1", {0, 64});
  d.label().setSelectedItem(nullptr);
  // Label number 42, so the read-back can be told apart from a fresh designer's number.
  typeInto(d.w.properties->edt_LabelNo, "42");
  const auto file = tempFile("source.LBF");
  d.w.saveSourceFile(QString::fromStdString(file.string()));
  EXPECT_TRUE(d.label().FileName().empty());  // a source file is not the layout's file
  const auto sourceBytes = d.label().SaveSourceToBytes();
  // Only the written file's size is compared with SaveSourceToBytes.
  ASSERT_EQ(link::MemoryStream::loadFromFile(file.string()).bytes().size(), sourceBytes.size());

  // Read into the shown layout: one step to undo.
  Designer into;
  into.w.openSourceFile(QString::fromStdString(file.string()));
  EXPECT_EQ(into.label().SaveSourceToBytes(), sourceBytes);
  EXPECT_EQ(into.label().LabelNo(), 42);
  EXPECT_EQ(into.w.undoStack()->count(), 1);
  into.w.undoStack()->undo();
  EXPECT_FALSE(into.item("PluName").placed());
  // One undo takes back the whole read: PluName is unplaced, and the number returns to 17, what
  // the fresh designer had.
  EXPECT_EQ(into.label().LabelNo(), 17);

  // Opened as the layout's file, it is saved back as a source label file.
  Designer opened;
  ASSERT_TRUE(opened.w.openFile(QString::fromStdString(file.string())));
  opened.w.setProperty("PluName.Top", "80");
  // Saved back to the file it was opened from, and still in the source format.
  ASSERT_TRUE(opened.w.saveLabel());
  const auto written = link::MemoryStream::loadFromFile(file.string());
  EXPECT_EQ(labels::fileFormatOf(written.bytes()), labels::LabelFileFormat::Source);
  EXPECT_EQ(labels::loadLabelFile(file.string())->find("PluName")->Top(), 80);
}

TEST(LabelDesigner, ScaleTextsComeFromAndGoToTheProgramSettings) {
  Station station;
  gui::Station& shared = station.shared();
  // Item 0 of ShopNameConfig and item 1 of TextConfig are what ShopName and Text02 must take. The
  // first value, 5, must show up as ShopName's font fsG5.
  shared.config().ShopNameConfig.Items(0) = {5, "好邻居超市"};
  shared.config().TextConfig.Items(1) = {2, "保鲜"};
  Designer d(&shared);
  d.w.placeItem(d.indexOf("ShopName"), {0, 64});
  d.w.setProperty("Text02.Status", "[plosOnlyWeight]");  // hidden: placed by a file, say
  d.w.tbtn_LoadTextFromConfig->trigger();
  EXPECT_EQ(d.item("ShopName").AsString(), "好邻居超市");
  EXPECT_EQ(d.item("ShopName").Font(), store::TFontSize::fsG5);
  EXPECT_EQ(d.item("Text02").AsString(), "保鲜");
  EXPECT_EQ(d.item("Text03").AsString(), d.item("Text03").DefaultText());  // not placed: untouched
  // The whole load undoes as one step, restoring ShopName's default text.
  d.w.undoStack()->undo();
  EXPECT_EQ(d.item("ShopName").AsString(), d.item("ShopName").DefaultText());

  d.w.setProperty("Text02.AsString", "现切");
  d.w.tbtn_SaveTextToConfig->trigger();
  EXPECT_EQ(shared.config().TextConfig.Items(1).Context, "现切");
  // ShopName holds its default text again after the undo, and that is what the save writes back to
  // the config.
  EXPECT_EQ(shared.config().ShopNameConfig.Items(0).Context, d.item("ShopName").DefaultText());
}

// ---- with scales -------------------------------------------------------------------

TEST(LabelDesigner, SendsALayoutToAScaleAndReceivesItBackAsOneUndoableChange) {
  Station station;
  // One simulated scale on a 127.0.37 loopback address, saved as the station's scale 1.
  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.37", 1, 1)};
  store::saveScale(station.db(), {1, sim.address(0), "", true, {}});
  // The main window is needed because the test waits for the job's completion line in its run log.
  Tfrm_MainFrame& main = station.window();

  Designer sender(&station.shared());
  sender.drop("PluName", {30, 90});
  sender.drop("BarCode", {30, 130});
  sender.label().setSelectedItem(&sender.item("PluName"));
  typeInto(sender.w.properties->edt_Left, "44");
  sender.label().setSelectedItem(nullptr);
  typeInto(sender.w.properties->edt_LabelNo, "23");
  ASSERT_EQ(sender.label().LabelNo(), 23);
  // For sending, the scale dialog's multi list is used: the first scale is ticked and the dialog
  // accepted.
  whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
    dialog.chkl_MultiList->item(0)->setCheckState(Qt::Checked);
    dialog.accept();
  });
  sender.w.tbtn_SaveLabelToScale->trigger();
  // Waits up to 10 s until the run log shows the completion line exactly once.
  ASSERT_TRUE(waitUntil([&] { return main.runLog()->toPlainText().count("功能执行完成.") == 1; }));

  Designer receiver(&station.shared());
  // The receiver asks for label number 23, the one the sender sent.
  typeInto(receiver.w.properties->edt_LabelNo, "23");
  const int steps = receiver.w.undoStack()->count();
  whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
    dialog.chkl_SingleList->item(0)->setCheckState(Qt::Checked);
    dialog.accept();
  });
  receiver.w.tbtn_LoadLabelFromScale->trigger();
  // Writes a label's binary record at the station protocol version, so the two layouts are
  // compared byte for byte.
  auto record = [](const labels::TPrintLabelBasic& l) {
    link::MemoryStream s;
    l.WriteBinary(s, link::kStationProtocolVersion);
    const auto bytes = s.bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(record(receiver.label()), record(sender.label()));
  EXPECT_EQ(receiver.item("PluName").Left(), 44);
  // The received layout adds exactly one undo step, and two items are listed.
  EXPECT_EQ(receiver.w.undoStack()->count(), steps + 1);
  EXPECT_EQ(receiver.w.cbx_Items->count(), 2);
  receiver.w.undoStack()->undo();
  EXPECT_FALSE(receiver.item("PluName").placed());

  // Label number 0 is refused before any scale is asked for.
  receiver.label().setSelectedItem(nullptr);
  // With 0 typed as the label number, loading must stop with err_labelno_zero; no scale dialog is
  // set up to answer.
  typeInto(receiver.w.properties->edt_LabelNo, "0");
  QString error;
  whenModal<QMessageBox>([&error](QMessageBox& box) {
    error = box.text();
    box.accept();
  });
  receiver.w.tbtn_LoadLabelFromScale->trigger();
  EXPECT_EQ(error, msg(mainconsts::Id::err_labelno_zero));
}

}  // namespace
}  // namespace steelyard::gui

/*
 * Draws the preset-key sheet: a grid of kColumns × kRows cells, each holding one key's text. Three
 * users share that drawing: the on-screen preview, a printer and a PDF file. keySheetOf builds a
 * sheet's texts from a key set, and withFunctionKeys can overwrite some of them. paintKeySheet
 * draws the grid in screen pixels. printKeySheets scales the painter per page before calling it,
 * so the printout keeps the preview's proportions. KeySheetPreview owns one sheet, shows it
 * through SheetView and offers printing or a PDF save, reporting failures in a message box.
 */
#include "gui/config/key_sheet.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/content/keys.h"
#include "core/i18n/error.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

class SheetView : public QWidget {
 public:
  // Keeps a reference to the sheet rather than a copy; in the preview the sheet is the dialog's
  // own member and this view is the dialog's child, so the sheet outlives it. The extra pixel in
  // each dimension leaves room for the right and bottom border lines drawn at x = width and y =
  // height.
  SheetView(const KeySheet& sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    setObjectName("pnl_KeySheet");
    setFixedSize(sheet.keySize.width() * KeySheet::kColumns + 1,
                 sheet.keySize.height() * KeySheet::kRows + 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintKeySheet(painter, sheet_);
  }

 private:
  const KeySheet& sheet_;
};

double screenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Falls back to 96 dpi when there is no primary screen, so font and print scaling still get a
  // usable divisor.
  return screen ? screen->logicalDotsPerInchX() : 96.0;
}

}  // namespace

KeySheet emptyKeySheet(int fontSizeIndex, bool wordBreak) {
  KeySheet sheet;
  // Index 0 gives 15 pt, 1 gives 13 pt, and any other value, negative ones included, gives 11 pt.
  sheet.pointSize = fontSizeIndex == 0 ? 15 : fontSizeIndex == 1 ? 13 : 11;
  sheet.wordBreak = wordBreak;
  return sheet;
}

// Per-dimension maximum: a 96×64 panel key becomes 132×96, and a 150×80 key becomes 150×96.
QSize sheetKeySize(QSize panelKey) { return panelKey.expandedTo(QSize(132, 96)); }

KeySheet keySheetOf(const store::TPreKeySetItem& set, int fontSizeIndex, bool wordBreak, bool showItemCode) {
  KeySheet sheet = emptyKeySheet(fontSizeIndex, wordBreak);
  for (int k = 0; k < content::kPanelKeys; ++k) {
    QString text;
    // Skips empty lines, so a key with only a layer-2 caption shows one line with no blank line
    // above it.
    auto add = [&text](const std::string& line) {
      if (line.empty()) return;
      if (!text.isEmpty()) text += '\n';
      text += qs(line);
    };
    for (int l = 0; l < store::TPreKeySetItem::kLayers; ++l) {
      add(set.Layers[static_cast<std::size_t>(l)].Caption[static_cast<std::size_t>(k)]);
      // The item code follows the first layer's caption, before the second layer's caption.
      if (l == 0 && showItemCode) add(set.ItemCode[static_cast<std::size_t>(k)]);
    }
    sheet.keys[static_cast<std::size_t>(k)] = text;
  }
  return sheet;
}

KeySheet withFunctionKeys(KeySheet sheet, std::span<const std::optional<QString>> functionKeys) {
  // Only the positions present in both are touched; a nullopt entry leaves that key's PLU text in
  // place. The sheet arrives by value, so the caller's sheet is unchanged.
  const std::size_t keys = std::min(functionKeys.size(), sheet.keys.size());
  for (std::size_t i = 0; i < keys; ++i)
    if (functionKeys[i]) sheet.keys[i] = *functionKeys[i];
  return sheet;
}

void paintKeySheet(QPainter& painter, const KeySheet& sheet) {
  // Sized in screen pixels like the keys, so that the printer's scaling
  // enlarges both alike.
  QFont font(msg(Id::str_displaycaption_printkeyset_fontname));
  // Converts points to pixels at the screen's dpi: 15 pt at 96 dpi gives qRound(15 × 96 / 72) = 20
  // px.
  font.setPixelSize(qRound(sheet.pointSize * screenDpi() / 72.0));
  painter.setFont(font);
  painter.setPen(Qt::black);
  const int w = sheet.keySize.width(), h = sheet.keySize.height();
  int flags = Qt::AlignCenter;
  if (sheet.wordBreak) flags |= Qt::TextWordWrap;
  for (int row = 0; row < KeySheet::kRows; ++row)
    for (int col = 0; col < KeySheet::kColumns; ++col) {
      const QRect key(col * w, row * h, w, h);
      painter.fillRect(key, Qt::white);
      painter.drawRect(key);
      painter.drawText(key.adjusted(2, 2, -2, -2), flags,
                       sheet.keys[static_cast<std::size_t>(row * KeySheet::kColumns + col)]);
    }
}

void printKeySheets(QPrinter& printer, const std::vector<KeySheet>& sheets) {
  QPainter painter;
  // A printer that cannot start, such as an unwritable PDF path, raises a catalog error naming the
  // output file.
  if (!painter.begin(&printer))
    throw Exception::fromCatalog(Id::sys_file_create_error, printer.outputFileName().toStdString(),
                                 "QPrinter");
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (i > 0) printer.newPage();
    // Screen size on paper, made smaller only where the sheet would run off the page.
    const QSize size(sheets[i].keySize.width() * KeySheet::kColumns + 1,
                     sheets[i].keySize.height() * KeySheet::kRows + 1);
    // With a high-resolution printer at 1200 dpi and a 96 dpi screen, the first factor is 12.5. A
    // sheet of 8 × 132 + 1 = 1057 px on a page 9000 px wide allows only about 8.5, so the page-fit
    // factor wins.
    const double scale = std::min({printer.logicalDpiX() / screenDpi(), double(page.width()) / size.width(),
                                   double(page.height()) / size.height()});
    // save and restore keep each page's scale from multiplying into the next page's.
    painter.save();
    painter.scale(scale, scale);
    paintKeySheet(painter, sheets[i]);
    painter.restore();
  }
  painter.end();
}

void saveKeySheetsPdf(const QString& fileName, const std::vector<KeySheet>& sheets) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printKeySheets(printer, sheets);
}

KeySheetPreview::KeySheetPreview(KeySheet sheet, QWidget* parent)
    : QDialog(parent), sheet_(std::move(sheet)) {
  setObjectName("frm_KeySheetPreview");
  setWindowTitle(msg(Id::str_displaycaption_printkeyset));
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto* print = new QPushButton(msg(Id::str_cfg_btn_Print), this);
  print->setObjectName("btn_Print");
  auto* pdf = new QPushButton(msg(Id::str_cfg_btn_SavePDF), this);
  pdf->setObjectName("btn_SavePDF");
  buttons->addWidget(print);
  buttons->addWidget(pdf);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addWidget(new SheetView(sheet_, this));
  // A printer or file that cannot be written says so; the sheet stays.
  auto guarded = [this](const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  };
  connect(print, &QPushButton::clicked, this, [this, guarded] {
    guarded([this] {
      QPrinter printer(QPrinter::HighResolution);
      QPrintDialog dialog(&printer, this);
      // Prints only when the print dialog is accepted; cancelling prints nothing.
      if (dialog.exec() == QDialog::Accepted) printKeySheets(printer, {sheet_});
    });
  });
  connect(pdf, &QPushButton::clicked, this, [this, guarded] {
    guarded([this] {
      const QString name =
          QFileDialog::getSaveFileName(this, msg(Id::str_displaylabel_savefileas), {}, "PDF (*.pdf)");
      // An empty name means the file dialog was cancelled.
      if (!name.isEmpty()) saveKeySheetsPdf(name, {sheet_});
    });
  });
}

}  // namespace steelyard::gui

#pragma once
// The printed preset-key sheet: the 56 keys of a key set, 8 wide and 7
// high, each key showing the captions of its three layers (and the item
// code), in the sheet font. One painting serves the preview, the printer
// and a PDF file, so what is previewed is what is printed.
#include <QDialog>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <span>

#include "core/store/key_set.h"

class QPainter;
class QPrinter;

namespace steelyard::gui {

struct KeySheet {
  static constexpr int kColumns = 8;
  static constexpr int kRows = 7;
  static constexpr int kKeys = kColumns * kRows;
  std::array<QString, kKeys> keys;
  int pointSize = 15;
  bool wordBreak = false;
  QSize keySize{96, 64};  // screen pixels, as the key page's buttons
};

// A sheet without key texts; fontSizeIndex: 0 large, 1 medium, anything
// else small.
KeySheet emptyKeySheet(int fontSizeIndex, bool wordBreak);
// The sheet of a preset-key set, in that font.
KeySheet keySheetOf(const store::TPreKeySetItem& set, int fontSizeIndex, bool wordBreak, bool showItemCode);
// A panel key's size on the sheet: at least large enough for three lines of
// the largest sheet font.
QSize sheetKeySize(QSize panelKey);

// The sheet of "合并功能键打印": a key whose position holds a function key
// (functionKeys[i] for key i + 1) shows that key's caption instead.
KeySheet withFunctionKeys(KeySheet sheet, std::span<const std::optional<QString>> functionKeys);

// Paints at the painter's origin in screen pixels (scale the painter first).
void paintKeySheet(QPainter& painter, const KeySheet& sheet);
// One page per sheet, at the top-left corner of the page, scaled from
// screen to printer resolution (smaller where it would not fit the page).
void printKeySheets(QPrinter& printer, const std::vector<KeySheet>& sheets);
// The same pages into a PDF file; raises when the file cannot be written.
void saveKeySheetsPdf(const QString& fileName, const std::vector<KeySheet>& sheets);

// "预设键面板打印": the sheet as it prints, with "打印" and a PDF button.
class KeySheetPreview : public QDialog {
  Q_OBJECT
 public:
  KeySheetPreview(KeySheet sheet, QWidget* parent);
  const KeySheet& sheet() const { return sheet_; }

 private:
  KeySheet sheet_;
};

}  // namespace steelyard::gui

#pragma once
// The property panel " 组件属性 ": one editor per published property. Each
// editor shows only when the selected object (the selected item, or the
// layout when no item is selected) publishes what it edits. Editors never
// write to the model: they report the property (as the layout's property
// table names it) and the new value, and the window applies it as an
// undoable command.
#include <QGroupBox>
#include <QString>
#include <array>
#include <vector>

#include "core/labels/print_label.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace steelyard::gui {

class PropertyPanel : public QGroupBox {
  Q_OBJECT
 public:
  explicit PropertyPanel(QWidget* parent = nullptr);
  // Shows the editors `item` publishes (the layout's when item is null) and
  // fills them from the model.
  void fill(const labels::TPrintLabelBasic* label, const labels::TLabelItem* item);

  QLineEdit *edt_LabelNo, *edt_StartPosition, *edt_StartPositionMM, *edt_LabelInterval, *edt_LabelIntervalMM;
  QLineEdit *edt_Left, *edt_LeftMM, *edt_Top, *edt_TopMM, *edt_Width, *edt_WidthMM, *edt_Height,
      *edt_HeightMM;
  std::array<QLineEdit*, labels::TLabelItemT7::kColumns> edt_ColWidth{};
  QLineEdit* edt_LOGONo;
  QGroupBox *rgb_Angle, *rgb_LabelItemStatus, *rgb_LabelItemAlignment, *rgb_LabelItemFont, *cgp_Border,
      *cgp_GridLine, *rgp_QRSize, *grp_Context;
  QPlainTextEdit* edt_Context;
  QCheckBox *chk_FontBold, *chk_FontDHeight, *chk_FontItalic;
  std::array<QCheckBox*, 3> chk_Status{};
  std::array<QCheckBox*, 6> chk_Border{};
  std::array<QCheckBox*, 5> chk_GridLine{};

 signals:
  // `path`: the property of the shown object as the layout names it
  // ("ShopName.Left", "StartPosition"); `continuous`: one of a run of edits
  // (typed text, a column width on every change).
  void edited(const QString& path, const QString& value, bool continuous);

 private:
  struct Number {
    QLineEdit* edit;
    QWidget* row;
    const char* itemProperty;   // null: not an item property
    const char* labelProperty;  // null: not a layout property
  };
  struct Choice {
    QButtonGroup* group;
    QGroupBox* box;
    const char* property;  // read, and written as the chosen ordinal
    const char* writeAs;   // the property written, when another one
    bool forLabel;
  };
  struct Flag {
    QCheckBox* check;
    const char* property;
  };

  QLineEdit* number(const QString& caption, const char* itemProperty, const char* labelProperty,
                    bool everyChange);
  QGroupBox* choice(const QString& caption, const QStringList& options, int columns, const char* property,
                    const char* writeAs, bool forLabel);
  QCheckBox* flag(QWidget* parent, const QString& caption, const char* property);
  QGroupBox* checks(const QString& caption, const QStringList& options, QCheckBox** out, int columns);
  // The property of the shown object, for the table of the layout.
  QString pathOf(const char* property) const;
  bool publishes(const char* property) const;
  std::string text(const char* property) const;
  void report(const char* property, const QString& value, bool continuous = false);
  void statusToggled();
  void gridLineToggled(int bit);

  QVBoxLayout* column_;
  std::vector<Number> numbers_;
  std::vector<Choice> choices_;
  std::vector<Flag> flags_;
  const labels::TPrintLabelBasic* label_ = nullptr;
  const labels::TLabelItem* item_ = nullptr;
  bool filling_ = false;  // editors are being filled: their signals write nothing
};

}  // namespace steelyard::gui

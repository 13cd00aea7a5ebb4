/*
 * Builds every property editor into one vertical column. Each helper appends its widget and
 * records it in numbers_, choices_ or flags_ with the property names it reads and writes. fill()
 * keeps the layout and item, hides each editor the shown object's table does not publish, and
 * loads the rest from the table's text. filling_ stays set meanwhile, so the editors' own change
 * signals report nothing. User edits reach report(), which qualifies the name with pathOf and
 * emits edited. The status and grid-line boxes are combined into one value before they are
 * reported.
 */
#include "gui/designer/property_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using labels::TLabelItemT7;
using mainconsts::Id;

// Scans the table linearly for an exact name match. publishes runs it for every editor on each
// fill.
bool tableHas(const auto& table, const char* name) {
  const auto& all = table.properties();
  return std::any_of(all.begin(), all.end(), [name](const auto& p) { return p->name() == name; });
}

// Accepts the full 32-bit range. Any exception the parse throws gives 0, so fill then picks button
// 0 and gridLineToggled starts from style 0.
int toInt(const std::string& text) {
  try {
    return static_cast<int>(store::parseIntegerText(text, INT32_MIN, INT32_MAX));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// Creation order is screen order, because each helper adds its row to column_ at once.
PropertyPanel::PropertyPanel(QWidget* parent) : QGroupBox(msg(Id::str_designer_properties), parent) {
  column_ = new QVBoxLayout(this);
  column_->setSpacing(3);
  // These editors have no item property, so fill hides them while an item is selected:
  // publishes(nullptr) is false.
  edt_LabelNo = number(msg(Id::str_designer_labelno), nullptr, "LabelNo", false);
  edt_StartPosition = number(msg(Id::str_designer_startposition), nullptr, "StartPosition", false);
  edt_StartPositionMM = number(msg(Id::str_designer_startposition_mm), nullptr, "StartPositionMM", false);
  edt_LabelInterval = number(msg(Id::str_designer_interval), nullptr, "Interval", false);
  edt_LabelIntervalMM = number(msg(Id::str_designer_interval_mm), nullptr, "IntervalMM", false);
  // Position editors have no layout property and show only for a selected item.
  edt_Left = number(msg(Id::str_designer_left), "Left", nullptr, false);
  edt_LeftMM = number(msg(Id::str_designer_left_mm), "LeftMM", nullptr, false);
  edt_Top = number(msg(Id::str_designer_top), "Top", nullptr, false);
  edt_TopMM = number(msg(Id::str_designer_top_mm), "TopMM", nullptr, false);
  // One editor serves both sides: an item's Width, or the layout's XLength when no item is
  // selected.
  edt_Width = number(msg(Id::str_designer_width), "Width", "XLength", false);
  edt_WidthMM = number(msg(Id::str_designer_width_mm), "WidthMM", "XLengthMM", false);
  edt_Height = number(msg(Id::str_designer_height), "Height", "YLength", false);
  edt_HeightMM = number(msg(Id::str_designer_height_mm), "HeightMM", "YLengthMM", false);

  const QString degree = QString::fromUtf8("°");
  // forLabel is true, so the angle can show for the layout as well as for items. The button id is
  // the ordinal reported.
  rgb_Angle =
      choice(msg(Id::str_designer_angle), {"0" + degree, "90" + degree, "180" + degree, "270" + degree}, 4,
             "Angle", nullptr, true);
  // The status boxes get no property of their own. Every toggle goes through statusToggled, which
  // reports all three together.
  rgb_LabelItemStatus = checks(msg(Id::str_designer_status),
                               {msg(Id::str_printstate_onlyweight), msg(Id::str_printstate_onlynoneweight),
                                msg(Id::str_printstate_onlybycount)},
                               chk_Status.data(), 1);
  for (QCheckBox* c : chk_Status) connect(c, &QCheckBox::toggled, this, [this] { statusToggled(); });
  rgb_LabelItemAlignment = choice(msg(Id::str_designer_alignment),
                                  {msg(Id::str_designer_align_left), msg(Id::str_designer_align_right),
                                   msg(Id::str_designer_align_center)},
                                  3, "Alignment", nullptr, false);
  // Eight options in 4 columns make two rows.
  rgb_LabelItemFont = choice(msg(Id::str_designer_font), {"G0", "G1", "G2", "G3", "G4", "G5", "G6", "G7"}, 4,
                             "Font", nullptr, false);

  // With continuous set, each keystroke is one of a run of edits. textChanged also fires from
  // setPlainText in fill, where filling_ silences it.
  grp_Context = new QGroupBox(msg(Id::str_designer_context), this);
  edt_Context = new QPlainTextEdit(grp_Context);
  edt_Context->setObjectName("edt_Context");
  // Tab moves to the next editor instead of typing a tab into the content.
  edt_Context->setTabChangesFocus(true);
  edt_Context->setFixedHeight(60);
  (new QVBoxLayout(grp_Context))->addWidget(edt_Context);
  column_->addWidget(grp_Context);
  connect(edt_Context, &QPlainTextEdit::textChanged, this,
          [this] { report("AsString", edt_Context->toPlainText(), true); });

  // Bold, double height and italic share one horizontal row. flag() registers each box for fill,
  // but the row itself goes to column_ here.
  auto* styles = new QWidget(this);
  auto* styleRow = new QHBoxLayout(styles);
  styleRow->setContentsMargins(0, 0, 0, 0);
  chk_FontBold = flag(styles, msg(Id::str_designer_bold), "Bold");
  chk_FontDHeight = flag(styles, msg(Id::str_designer_dheight), "DHeight");
  chk_FontItalic = flag(styles, msg(Id::str_designer_italic), "Italic");
  for (QCheckBox* c : {chk_FontBold, chk_FontDHeight, chk_FontItalic}) styleRow->addWidget(c);
  column_->addWidget(styles);

  // Six boxes in 2 columns make three rows. Their order matches kBorderViews index by index.
  cgp_Border = checks(msg(Id::str_designer_border),
                      {msg(Id::str_designer_border_left), msg(Id::str_designer_border_top),
                       msg(Id::str_designer_border_right), msg(Id::str_designer_border_bottom),
                       msg(Id::str_designer_border_down), msg(Id::str_designer_border_up)},
                      chk_Border.data(), 2);
  // Static, so the toggled lambdas can still index it after the constructor returns.
  static constexpr const char* kBorderViews[] = {
      "DrawLeft", "DrawTop", "DrawRight", "DrawBottom", "LeftTopRightBottom", "LeftBottomRightTop"};
  // Each border box is recorded in flags_ so fill shows and sets it by its own property, and is
  // connected here rather than through flag().
  for (std::size_t i = 0; i < chk_Border.size(); ++i) {
    flags_.push_back({chk_Border[i], kBorderViews[i]});
    connect(chk_Border[i], &QCheckBox::toggled, this,
            [this, i](bool on) { report(kBorderViews[i], on ? "True" : "False"); });
  }
  // The five boxes are bits of DrawLineStyle: box i is 1 << i, so the first row is 1 and the frame
  // is 16.
  cgp_GridLine = checks(msg(Id::str_designer_gridline),
                        {msg(Id::str_designer_gridline_firstrow), msg(Id::str_designer_gridline_everyrow),
                         msg(Id::str_designer_gridline_firstcol), msg(Id::str_designer_gridline_everycol),
                         msg(Id::str_designer_gridline_frame)},
                        chk_GridLine.data(), 1);
  for (std::size_t i = 0; i < chk_GridLine.size(); ++i)
    connect(chk_GridLine[i], &QCheckBox::toggled, this, [this, i] { gridLineToggled(1 << i); });
  static constexpr Id kColumnCaptions[] = {Id::str_designer_colwidth_1, Id::str_designer_colwidth_2,
                                           Id::str_designer_colwidth_3, Id::str_designer_colwidth_4,
                                           Id::str_designer_colwidth_5, Id::str_designer_colwidth_6};
  static constexpr const char* kColumnNames[] = {"ColumnWidth1", "ColumnWidth2", "ColumnWidth3",
                                                 "ColumnWidth4", "ColumnWidth5", "ColumnWidth6"};
  // Column widths report on every textEdited, as continuous edits. They have no layout property,
  // so they show only for items.
  for (std::size_t i = 0; i < edt_ColWidth.size(); ++i) {
    edt_ColWidth[i] = number(msg(kColumnCaptions[i]), kColumnNames[i], nullptr, true);
    edt_ColWidth[i]->setObjectName(QString("edt_ColWidth%1").arg(i + 1));
  }
  // Reads QRSize but writes the chosen ordinal to QRType.
  rgp_QRSize = choice(msg(Id::str_designer_qrsize),
                      {msg(Id::str_designer_qrsize_small), msg(Id::str_designer_qrsize_medium),
                       msg(Id::str_designer_qrsize_large)},
                      3, "QRSize", "QRType", false);
  edt_LOGONo = number(msg(Id::str_designer_logono), "LOGONO", nullptr, false);
  // The stretch keeps the editors packed at the top when the panel is taller than its content.
  column_->addStretch(1);

  // Gives each editor an object name equal to its member's name.
  const std::pair<QWidget*, const char*> names[] = {{edt_LabelNo, "edt_LabelNo"},
                                                    {edt_StartPosition, "edt_StartPosition"},
                                                    {edt_StartPositionMM, "edt_StartPositionMM"},
                                                    {edt_LabelInterval, "edt_LabelInterval"},
                                                    {edt_LabelIntervalMM, "edt_LabelIntervalMM"},
                                                    {edt_Left, "edt_Left"},
                                                    {edt_LeftMM, "edt_LeftMM"},
                                                    {edt_Top, "edt_Top"},
                                                    {edt_TopMM, "edt_TopMM"},
                                                    {edt_Width, "edt_Width"},
                                                    {edt_WidthMM, "edt_WidthMM"},
                                                    {edt_Height, "edt_Height"},
                                                    {edt_HeightMM, "edt_HeightMM"},
                                                    {edt_LOGONo, "edt_LOGONo"},
                                                    {rgb_Angle, "rgb_Angle"},
                                                    {rgb_LabelItemStatus, "rgb_LabelItemStatus"},
                                                    {rgb_LabelItemAlignment, "rgb_LabelItemAlignment"},
                                                    {rgb_LabelItemFont, "rgb_LabelItemFont"},
                                                    {cgp_Border, "cgp_Border"},
                                                    {cgp_GridLine, "cgp_GridLine"},
                                                    {rgp_QRSize, "rgp_QRSize"},
                                                    {chk_FontBold, "chk_FontBold"},
                                                    {chk_FontDHeight, "chk_FontDHeight"},
                                                    {chk_FontItalic, "chk_FontItalic"}};
  for (const auto& [widget, name] : names) widget->setObjectName(name);
}

QLineEdit* PropertyPanel::number(const QString& caption, const char* itemProperty, const char* labelProperty,
                                 bool everyChange) {
  // The label and edit share a row widget, so fill hides or shows them as one through row.
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(caption, row);
  label->setMinimumWidth(100);
  auto* edit = new QLineEdit(row);
  // Digits only; the value goes to the model when editing is done (the
  // column widths on every change).
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  label->setBuddy(edit);
  line->addWidget(label);
  line->addWidget(edit, 1);
  column_->addWidget(row);
  numbers_.push_back({edit, row, itemProperty, labelProperty});
  // The property is chosen when the edit is reported, not when it is built. That lets the same
  // editor write the item's or the layout's property.
  auto apply = [this, edit, itemProperty, labelProperty, everyChange] {
    report(item_ ? itemProperty : labelProperty, edit->text(), everyChange);
  };
  if (everyChange)
    connect(edit, &QLineEdit::textEdited, this, apply);
  else
    connect(edit, &QLineEdit::editingFinished, this, [edit, apply] {
      if (edit->isModified()) apply();
      edit->setModified(false);
    });
  return edit;
}

QGroupBox* PropertyPanel::choice(const QString& caption, const QStringList& options, int columns,
                                 const char* property, const char* writeAs, bool forLabel) {
  // Button ids equal option indexes, so the id is the ordinal reported. Option i goes to row i /
  // columns and column i % columns: with 4 columns G5 lands at row 1, column 1.
  auto* box = new QGroupBox(caption, this);
  auto* grid = new QGridLayout(box);
  auto* group = new QButtonGroup(box);
  for (int i = 0; i < options.size(); ++i) {
    auto* radio = new QRadioButton(options[i], box);
    group->addButton(radio, i);
    grid->addWidget(radio, i / columns, i % columns);
  }
  column_->addWidget(box);
  choices_.push_back({group, box, property, writeAs, forLabel});
  // idClicked comes from user clicks, not from setChecked in fill, so filling does not report
  // choices.
  connect(group, &QButtonGroup::idClicked, this,
          [this, property, writeAs](int id) { report(writeAs ? writeAs : property, QString::number(id)); });
  return box;
}

QCheckBox* PropertyPanel::flag(QWidget* parent, const QString& caption, const char* property) {
  // toggled fires from setChecked in fill too, and filling_ silences it there. A user toggle
  // reports the text "True" or "False".
  auto* check = new QCheckBox(caption, parent);
  flags_.push_back({check, property});
  connect(check, &QCheckBox::toggled, this,
          [this, property](bool on) { report(property, on ? "True" : "False"); });
  return check;
}

// Writes options.size() boxes through out, so the caller's array must hold that many. It registers
// and connects nothing: the callers do that.
QGroupBox* PropertyPanel::checks(const QString& caption, const QStringList& options, QCheckBox** out,
                                 int columns) {
  auto* box = new QGroupBox(caption, this);
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < options.size(); ++i) {
    out[i] = new QCheckBox(options[i], box);
    grid->addWidget(out[i], i / columns, i % columns);
  }
  column_->addWidget(box);
  return box;
}

// Item properties are qualified by the item's Name: an item "ShopName" with "Left" gives
// "ShopName.Left". Layout properties stay bare.
QString PropertyPanel::pathOf(const char* property) const {
  return item_ ? qs(item_->Name() + "." + property) : QString::fromLatin1(property);
}

// A null name, meaning the editor has no property on this side, or no loaded layout hides the
// editor.
bool PropertyPanel::publishes(const char* property) const {
  if (!property || !label_) return false;
  return item_ ? tableHas(item_->properties(), property) : tableHas(label_->properties(), property);
}

// Reads through the shown object's table. A missing value becomes an empty string. With no item
// this needs label_, which publishes has already checked on every fill path.
std::string PropertyPanel::text(const char* property) const {
  const auto value =
      item_ ? item_->properties().getText(*item_, property) : label_->properties().getText(*label_, property);
  return value.value_or(std::string());
}

// Reports are dropped while filling, for editors without a property, and when no layout is loaded.
void PropertyPanel::report(const char* property, const QString& value, bool continuous) {
  if (filling_ || !property || !label_) return;
  emit edited(pathOf(property), value, continuous);
}

// Lists the checked states by their kPrintStateNames in box order: boxes 0 and 2 give
// "[name0,name2]", none gives "[]".
void PropertyPanel::statusToggled() {
  std::string set;
  for (std::size_t i = 0; i < chk_Status.size(); ++i)
    if (chk_Status[i]->isChecked())
      set += (set.empty() ? "" : ",") + std::string(labels::kPrintStateNames[i]);
  report("Status", qs("[" + set + "]"));
}

// Rebuilds the whole value rather than flipping one bit. It keeps the current bits above the low
// five and sets one bit per checked box: 0x25 with boxes 0 and 3 checked gives 0x20 | 0x01 | 0x08
// = 0x29.
void PropertyPanel::gridLineToggled(int) {
  int style = toInt(text("DrawLineStyle")) & ~0x1F;
  for (std::size_t i = 0; i < chk_GridLine.size(); ++i)
    if (chk_GridLine[i]->isChecked()) style |= 1 << i;
  report("DrawLineStyle", QString::number(style));
}

void PropertyPanel::fill(const labels::TPrintLabelBasic* label, const labels::TLabelItem* item) {
  label_ = label;
  // An item is shown only together with its layout. With no layout, both stay null and every
  // editor hides.
  item_ = label ? item : nullptr;
  // Everything below sets editors by code, and this keeps their signals from writing those values
  // back.
  filling_ = true;
  for (const Number& n : numbers_) {
    const char* name = item_ ? n.itemProperty : n.labelProperty;
    const bool shown = publishes(name);
    n.row->setVisible(shown);
    if (shown) {
      n.edit->setText(qs(text(name)));
      // Clears the modified flag so the next editingFinished does not report the loaded value as
      // an edit.
      n.edit->setModified(false);
    }
  }
  for (const Choice& c : choices_) {
    // Choices without forLabel show only for an item.
    const bool shown = (item_ || c.forLabel) && publishes(c.property);
    c.box->setVisible(shown);
    if (!shown) continue;
    // Enumerations read as their identifiers; the ordinal is the button.
    const std::string value = text(c.property);
    int index = toInt(value);
    for (const auto& names : {std::span<const std::string_view>(labels::kAngleNames),
                              std::span<const std::string_view>(labels::kAlignmentNames),
                              std::span<const std::string_view>(store::kFontSizeNames)})
      if (const int i = store::findName(names, value); i >= 0) index = i;
    if (QAbstractButton* b = c.group->button(index)) b->setChecked(true);
  }
  for (const Flag& f : flags_) {
    const bool shown = publishes(f.property);
    f.check->setVisible(shown);
    // Only the exact text "True" checks the box.
    if (shown) f.check->setChecked(text(f.property) == "True");
  }
  // The border group's visibility follows DrawLeft alone. Each of its boxes is shown or hidden
  // separately as a flag.
  cgp_Border->setVisible(publishes("DrawLeft"));
  const bool grid = publishes("DrawLineStyle");
  cgp_GridLine->setVisible(grid);
  if (grid) {
    const int style = toInt(text("DrawLineStyle"));
    // Box i takes bit 1 << i of DrawLineStyle, the same bits gridLineToggled writes.
    for (std::size_t i = 0; i < chk_GridLine.size(); ++i) chk_GridLine[i]->setChecked(style & (1 << i));
  }
  const bool status = item_ && publishes("Status");
  rgb_LabelItemStatus->setVisible(status);
  if (status)
    for (std::size_t i = 0; i < chk_Status.size(); ++i) chk_Status[i]->setChecked(item_->Status() & (1 << i));
  const bool content = publishes("AsString");
  grp_Context->setVisible(content);
  // Sets the text only when it differs, because setPlainText moves the cursor to the start and
  // clears the editor's undo history.
  if (content && edt_Context->toPlainText() != qs(text("AsString")))
    edt_Context->setPlainText(qs(text("AsString")));
  filling_ = false;
}

}  // namespace steelyard::gui

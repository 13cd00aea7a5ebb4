#pragma once
// TXButtonGroup: a scrolling grid of buttons drawn by their owner. Buttons
// are ButtonWidth x ButtonHeight; without FullSize as many columns as the
// width holds (at least one), with FullSize Columns columns sharing the
// width. Scrolling moves by whole rows. An owner that sets OnDrawButton
// paints every button itself (the network guard does); otherwise a plain
// face with the caption is drawn.
#include <QColor>
#include <QString>
#include <functional>
#include <vector>

#include "gui/row_scroll_area.h"

class QPainter;

namespace steelyard::gui {

struct TGrpButtonItem {
  QString Caption;
  QString Hint;
  bool Enabled = true;
};

class TXButtonGroup : public RowScrollArea {
  Q_OBJECT
 public:
  explicit TXButtonGroup(QWidget* parent = nullptr);

  using DrawButtonEvent = std::function<void(QPainter& canvas, int index, const QRect& rect)>;
  DrawButtonEvent OnDrawButton;

  int ButtonWidth() const { return buttonWidth_; }
  int ButtonHeight() const { return buttonHeight_; }
  void setButtonSize(int width, int height);
  bool FullSize() const { return fullSize_; }
  void setFullSize(bool on);
  int Columns() const { return columns_; }
  void setColumns(int columns);
  // The background (the group's colour) and the colour of button outlines.
  QColor Color() const { return color_; }
  void setColor(const QColor& color);
  QColor GridColor() const { return gridColor_; }
  void setGridColor(const QColor& color);

  int count() const { return static_cast<int>(items_.size()); }
  TGrpButtonItem& item(int index) { return items_.at(static_cast<std::size_t>(index)); }
  const TGrpButtonItem& item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  int add(TGrpButtonItem item);  // returns its index
  void clear();

  // Layout in viewport coordinates (public for tests).
  int columnCount() const override;
  QRect buttonRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  int itemCount() const override { return count(); }
  int rowHeight() const override { return buttonHeight_; }
  QRect itemRect(int index) const override { return buttonRect(index); }
  QString itemHint(int index) const override { return item(index).Hint; }

 private:
  void drawDefault(QPainter& canvas, int index, const QRect& rect) const;

  std::vector<TGrpButtonItem> items_;
  int buttonWidth_ = 28;
  int buttonHeight_ = 28;
  bool fullSize_ = false;
  int columns_ = 1;
  QColor color_;
  QColor gridColor_ = QColor(192, 192, 192);  // clSilver
};

}  // namespace steelyard::gui

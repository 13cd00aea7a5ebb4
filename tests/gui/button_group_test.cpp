// The button group's layout: columns from the width or from Columns, rows
// scrolled whole, and the owner's drawing in place of the default face.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "gui/button_group.h"

namespace steelyard::gui {
namespace {

TEST(ButtonGroup, ColumnsFollowTheWidthOrTheFullSizeColumns) {
  TXButtonGroup group;
  group.setFrameShape(QFrame::NoFrame);
  group.setButtonSize(160, 40);
  group.resize(500, 200);
  group.show();
  for (int i = 0; i < 7; ++i) group.add({QString::number(i), {}, true});
  // 500 / 160: three buttons per row, the seventh opens the third row.
  EXPECT_EQ(group.columnCount(), 3);
  EXPECT_EQ(group.rowCount(), 3);
  EXPECT_EQ(group.buttonRect(4), QRect(160, 40, 160, 40));
  EXPECT_EQ(group.buttonRect(6), QRect(0, 80, 160, 40));

  group.setFullSize(true);
  group.setColumns(4);
  EXPECT_EQ(group.columnCount(), 4);
  EXPECT_EQ(group.rowCount(), 2);
  EXPECT_EQ(group.buttonRect(5), QRect(125, 40, 125, 40));
}

TEST(ButtonGroup, ScrollsByWholeRows) {
  TXButtonGroup group;
  group.setFrameShape(QFrame::NoFrame);
  group.setButtonSize(100, 40);
  group.resize(300, 100);  // two whole rows visible
  group.show();
  for (int i = 0; i < 12; ++i) group.add({QString::number(i), {}, true});
  EXPECT_EQ(group.rowCount(), 4);
  EXPECT_EQ(group.verticalScrollBar()->maximum(), 2);
  group.verticalScrollBar()->setValue(1);
  EXPECT_EQ(group.buttonRect(3).top(), 0);
  EXPECT_EQ(group.buttonRect(0).top(), -40);
}

TEST(ButtonGroup, TheOwnersDrawingReplacesTheDefaultFace) {
  TXButtonGroup group;
  group.setFrameShape(QFrame::NoFrame);
  group.setButtonSize(50, 30);
  group.resize(200, 60);
  group.show();
  group.add({"a", {}, true});
  group.add({"b", {}, true});
  std::vector<int> drawn;
  group.OnDrawButton = [&](QPainter& canvas, int index, const QRect& rect) {
    drawn.push_back(index);
    canvas.fillRect(rect, index == 0 ? Qt::blue : Qt::magenta);
  };
  QImage image(group.viewport()->size(), QImage::Format_RGB32);
  group.viewport()->render(&image);
  EXPECT_EQ(drawn, (std::vector<int>{0, 1}));
  EXPECT_EQ(QColor(image.pixel(25, 15)), QColor(Qt::blue));
  EXPECT_EQ(QColor(image.pixel(75, 15)), QColor(Qt::magenta));
}

}  // namespace
}  // namespace steelyard::gui

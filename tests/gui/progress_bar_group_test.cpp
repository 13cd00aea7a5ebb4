/*
 * Paints a TXProgressBarGroup's viewport into an image and checks pixels and geometry. One test
 * checks that a percent over 100 is stored as 100 and drawn as a full bar. The other checks that,
 * with three columns, seven items take three rows of 100-pixel cells and a 50 percent bar is
 * filled only partway.
 */
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "gui/progress_bar_group.h"

namespace steelyard::gui {
namespace {

// The bar colour (clGreen) under its gradient.
bool isBarGreen(QColor c) { return c.green() >= 128 && c.red() < 60 && c.blue() < 60; }

QImage render(TXProgressBarGroup& group) {
  QImage image(group.viewport()->size(), QImage::Format_RGB32);
  group.viewport()->render(&image);
  return image;
}

TEST(ProgressBarGroup, APercentAbove100ShowsAFullBar) {
  TXProgressBarGroup group;
  group.resize(237, 120);
  group.show();
  // The fifth field, 150, is stored as Percent 100.
  const int i = group.add({"1", "下传全部商品", "下传全部商品", Qt::blue, 150, nullptr});
  EXPECT_EQ(group.item(i).Percent, 100);
  const QImage image = render(group);
  const QRect bar = group.barRect(i);
  // Frame in 133,150,202; the inside filled with the bar colour to the end.
  EXPECT_EQ(QColor(image.pixel(bar.left(), bar.center().y())), QColor(133, 150, 202));
  EXPECT_TRUE(isBarGreen(QColor(image.pixel(bar.right() - 2, bar.bottom() - 2))));
}

TEST(ProgressBarGroup, HalfABarIsHalfFilledAndCellsFollowTheColumns) {
  TXProgressBarGroup group;
  group.resize(302, 400);
  group.show();
  group.setColumns(3);
  for (int n = 0; n < 7; ++n) group.add({QString::number(n), "x", "x", Qt::black, 50, nullptr});
  EXPECT_EQ(group.rowCount(), 3);
  // Column width (302 - 2) / 3 = 100; the seventh item opens the third row.
  EXPECT_EQ(group.cellRect(1).left() - group.cellRect(0).left(), 100);
  // A border of 2 plus two rows of 50 pixels each.
  EXPECT_EQ(group.cellRect(6).top(), 2 + 2 * 50);
  EXPECT_EQ(group.cellRect(6).left(), 2);
  const QImage image = render(group);
  const QRect bar = group.barRect(0).adjusted(1, 1, -1, -1);
  EXPECT_TRUE(isBarGreen(QColor(image.pixel(bar.left() + 1, bar.bottom()))));
  // Near the right end, the half-filled bar is still white.
  EXPECT_EQ(QColor(image.pixel(bar.right() - 1, bar.bottom())), QColor(Qt::white));
}

}  // namespace
}  // namespace steelyard::gui

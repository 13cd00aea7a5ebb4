#pragma once
// Draws label layouts as the designer shows them: the label area at one
// pixel per printer dot, each placed item with its sample content, rotated
// as the scale rotates it. Barcodes and QR codes come from zint.
//
// A renderer keeps what is worth keeping between paints: the decoded logo
// pictures and the double-height fonts. It is meant for one thread.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <map>
#include <memory>

#include "core/labels/print_label.h"
#include "core/store/logo_config.h"

namespace steelyard::render {

class LabelRenderer {
 public:
  // The logo settings logo items draw from; null: logo items show their text.
  explicit LabelRenderer(std::shared_ptr<const store::TLOGOConfig> logos = nullptr);

  // The whole panel: background bands, the placed items in list order,
  // then the grab handles of the selected item.
  void paintPanel(QPainter& p, const labels::TPrintLabelBasic& label);
  // The panel as an image, enlarged by `scale` for viewing.
  QImage render(const labels::TPrintLabelBasic& label, double scale = 1.0);
  // One item into its BoundsRect.
  void drawItem(QPainter& p, const labels::TLabelItem& item);

  // The PC size of a scale font, in points.
  static int pointSize(labels::TFontSize size);
  // The face the scale fonts are drawn with: the label face, or a CJK face
  // of this system in its place.
  static QFont labelFont(int pointSize, bool bold, bool italic);

  // Quiet colours for a canvas looked at all day: the label as paper, the
  // items framed in blue, the band before the start a pale blue.
  static constexpr QColor kItemFrame{60, 100, 200};
  static constexpr QColor kLabelArea{250, 248, 236};
  static constexpr QColor kPanel{192, 192, 192};
  static constexpr QColor kStartBand{205, 220, 240};

 private:
  // Draws the unrotated item into `area` (its Width x Height rectangle).
  void drawUnrotated(QPainter& p, const labels::TLabelItem& item, const QRect& area);
  void drawText(QPainter& p, const labels::TLabelItem& item, const QRect& area, const QString& text,
                bool boxed);
  void drawBarcode(QPainter& p, const labels::TLabelItemT3& item, const QRect& area);
  void drawQR(QPainter& p, const labels::TLabelItemQR& item);
  void drawLogo(QPainter& p, const labels::TLabelItemT4& item);
  void drawFrame(QPainter& p, const labels::TLabelItemT6& item);
  void drawTable(QPainter& p, const labels::TLabelItemT7& item, const QRect& area);
  QFont itemFont(const labels::TLabelItem& item);
  const QImage* logo(int number);

  std::shared_ptr<const store::TLOGOConfig> logos_;
  std::map<int, QImage> logoImages_;
  std::map<int, QFont> fonts_;  // by point size << 8 | bold | italic << 1 | double height << 2
};

}  // namespace steelyard::render

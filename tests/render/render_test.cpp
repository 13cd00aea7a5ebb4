// Label drawing checked on the pixels, and barcodes and QR codes read back
// with a real decoder (zbarimg).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/labels/print_label.h"
#include "render/label_renderer.h"

namespace steelyard::render {
namespace {

using namespace steelyard::labels;

// What zbarimg reads from the image: one line per symbol, "TYPE:data".
std::string decode(const QImage& image) {
  QTemporaryDir dir;
  const QString path = dir.filePath("symbol.png");
  EXPECT_TRUE(image.save(path));
  // UPC-A and UPC-E reported as themselves, not as the EAN-13 they extend to.
  const std::string command =
      "zbarimg -q --nodbus -Supca.enable -Supce.enable '" + path.toStdString() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The item alone on white, with a margin around it.
QImage drawAlone(LabelRenderer& r, const TLabelItem& item, int margin = 20) {
  const TRect& b = item.BoundsRect();
  QImage image(b.Right + margin, b.Bottom + margin, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  r.drawItem(p, item);
  return image;
}

// The smallest rectangle holding every pixel that is not white (or not of
// the given colour when `only` is set).
QRect inkBounds(const QImage& image, const QRect& within, QColor only = QColor()) {
  QRect ink;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      const bool hit = only.isValid() ? c == only.rgb() : c != qRgb(255, 255, 255);
      if (hit) ink = ink.united(QRect(x, y, 1, 1));
    }
  return ink;
}

class Render : public ::testing::Test {
 protected:
  TPrintLabel plu;
  LabelRenderer renderer;
};

TEST_F(Render, LinearBarcodesReadBackWithTheirCheckDigits) {
  auto& bar = plu.item<TLabelItemT3>("BarCode");
  bar.setStatus(kPrintAlways);
  bar.setLeft(20);
  bar.setTop(20);
  bar.setWidth(300);
  bar.setHeight(120);
  struct Case {
    std::string text, decoded;
  };
  for (const Case& c : {Case{"9787302059882", "EAN-13:9787302059882"}, Case{"96385074", "EAN-8:96385074"},
                        Case{"036000291452", "UPC-A:036000291452"}, Case{"012345", "UPC-E:00123457"},
                        Case{"SY-2026-000123456", "CODE-128:SY-2026-000123456"},
                        // A wrong check digit is replaced by the computed one.
                        Case{"9787302059880", "EAN-13:9787302059882"}}) {
    bar.setAsString(c.text);
    EXPECT_EQ(decode(drawAlone(renderer, bar)), c.decoded) << c.text;
  }
}

TEST_F(Render, LinearBarcodesKeepTheirQuietZonesInsideTheItemOnTheLabel) {
  // Drawn on the label as it is, right after a name box: nothing but the
  // item itself gives the symbol its quiet zones.
  auto& name = plu.item<TLabelItemT2>("PluName");
  name.setStatus(kPrintAlways);
  name.setTop(100);
  name.setWidth(60);
  name.setHeight(90);
  name.setAsString("Name");
  auto& bar = plu.item<TLabelItemT3>("BarCode");
  bar.setStatus(kPrintAlways);
  bar.setLeft(60);
  bar.setTop(100);
  bar.setWidth(240);
  bar.setAsString("SY-2026-0001234567");
  EXPECT_EQ(decode(renderer.render(plu)), "CODE-128:SY-2026-0001234567");
}

TEST_F(Render, TheModuleIsTheWidestWholeNumberOfDotsThatFits) {
  auto& bar = plu.item<TLabelItemT3>("BarCode");
  bar.setStatus(kPrintAlways);
  bar.ResetDefaults();  // 200 x 90, EAN-13: 95 modules of bars
  bar.setLeft(20);
  bar.setTop(20);
  const struct { int width, barDots; } cases[] = {{200, 190}, {189, 95}, {340, 285}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    bar.setWidth(c.width);
    const QImage image = drawAlone(renderer, bar);
    const QRect bars = inkBounds(image, QRect(20, 25, c.width, 30), Qt::black);
    EXPECT_EQ(bars.width(), c.barDots);
    EXPECT_EQ(bars.left() - 20, (c.width - c.barDots) / 2);  // in the middle
  }
}

// The process's address space now, in bytes.
rlim_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(Render, ARotatedItemLargerThanAnyLabelDrawsOnlyWhatShows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#endif
  auto& name = plu.item<TLabelItemT2>("PluName");
  name.setStatus(kPrintAlways);
  name.setLeft(100);
  name.setTop(50);
  name.setWidth(65535);
  name.setHeight(65535);  // upright off-screen that would be 17 GB
  name.setAngle(TXAngle::xa090);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = addressSpace() + (512 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  const QImage image = renderer.render(plu);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  // The item's white box covers the label from its corner on, framed there.
  EXPECT_EQ(image.pixel(200, 200), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(100, 200), LabelRenderer::kItemFrame.rgb());
  EXPECT_EQ(image.pixel(99, 200), LabelRenderer::kLabelArea.rgb());
}

TEST_F(Render, BarcodeShowsItsDigitsUnderTheBars) {
  auto& bar = plu.item<TLabelItemT3>("BarCode");
  bar.setStatus(kPrintAlways);
  bar.setWidth(240);
  bar.setHeight(100);
  const QImage image = drawAlone(renderer, bar);
  // Ink in the bottom band, between the guard bars, that is not a bar: digits.
  const QRect digitsBand(30, 100 - 14, 60, 12);
  int dark = 0;
  for (int y = digitsBand.top(); y <= digitsBand.bottom(); ++y)
    for (int x = digitsBand.left(); x <= digitsBand.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
  // Blue edges on top, right and bottom.
  EXPECT_EQ(image.pixel(120, 0), LabelRenderer::kItemFrame.rgb());
  EXPECT_EQ(image.pixel(239, 50), LabelRenderer::kItemFrame.rgb());
  EXPECT_EQ(image.pixel(120, 99), LabelRenderer::kItemFrame.rgb());
}

TEST_F(Render, QRCodesHaveTheirFixedVersionAndReadBack) {
  auto& qr = plu.item<TLabelItemT5>("TrcCode2d");
  qr.setStatus(kPrintAlways);
  qr.setQRType(1);
  qr.setAsString("01234567890123456789\r\n01234567890123456789");
  qr.setLeft(10);
  qr.setTop(10);
  const QImage image = drawAlone(renderer, qr);
  // 41 modules of 3 dots inside a 4-module quiet zone: 147 x 147.
  EXPECT_EQ(inkBounds(image, image.rect(), Qt::black), QRect(10 + 12, 10 + 12, 123, 123));
  EXPECT_EQ(decode(image), "QR-Code:01234567890123456789\r\n01234567890123456789");

  auto& big = plu.item<TLabelItemT5Ex>("TrcText2d");
  big.setAsString("产地: 山东烟台 · 批次 2026-12-01 · 检验合格");
  big.setAngle(TXAngle::xa090);  // drawn upright on the PC
  const QImage bigImage = drawAlone(renderer, big);
  EXPECT_EQ(inkBounds(bigImage, bigImage.rect(), Qt::black).size(), QSize(73 * 3, 73 * 3));
  EXPECT_EQ(decode(bigImage), "QR-Code:产地: 山东烟台 · 批次 2026-12-01 · 检验合格");
  big.setAngle(TXAngle::xaNone);
  EXPECT_EQ(drawAlone(renderer, big), bigImage);

  // More than version 2 holds at level L: no symbol.
  qr.setQRType(0);
  qr.setAsString(std::string(200, '7'));
  const QImage none = drawAlone(renderer, qr);
  EXPECT_TRUE(inkBounds(none, none.rect()).isNull());
}

TEST_F(Render, RotationTurnsTheUprightDrawing) {
  auto& name = plu.item<TLabelItemT2>("PluName");
  name.setStatus(kPrintAlways);
  name.setAsString("苹果 Apple");
  name.setWidth(160);
  name.setHeight(40);
  const QImage upright = drawAlone(renderer, name, 0);
  name.setAngle(TXAngle::xa180);
  const QImage turned = drawAlone(renderer, name, 0);
  EXPECT_EQ(turned, upright.transformed(QTransform().rotate(180)));
  EXPECT_NE(turned, upright);

  name.setAngle(TXAngle::xa090);
  const QImage quarter = drawAlone(renderer, name, 0);
  EXPECT_EQ(quarter.size(), QSize(40, 160));
  EXPECT_EQ(quarter, upright.transformed(QTransform().rotate(90)));
}

TEST_F(Render, FramesAndDiagonals) {
  auto& rect = plu.item<TLabelItemT6>("Rect1");
  rect.setStatus(kPrintAlways);
  rect.setLeft(10);
  rect.setTop(10);
  rect.setWidth(100);
  rect.setHeight(60);
  const QRgb blue = LabelRenderer::kItemFrame.rgb();
  QImage image = drawAlone(renderer, rect);
  EXPECT_EQ(inkBounds(image, image.rect()), QRect(10, 10, 100, 60));
  for (QPoint inside : {QPoint(10, 40), QPoint(12, 40), QPoint(107, 40), QPoint(109, 40), QPoint(60, 10),
                        QPoint(60, 12), QPoint(60, 67), QPoint(60, 69)})
    EXPECT_EQ(image.pixel(inside), blue) << inside.x() << "," << inside.y();
  EXPECT_EQ(image.pixel(13, 40), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(60, 40), qRgb(255, 255, 255));

  rect.setBorder(TLabelItemT6::kLeftTopRightBottom);
  image = drawAlone(renderer, rect);
  EXPECT_EQ(image.pixel(60, 40), blue);  // on the falling diagonal
  EXPECT_EQ(image.pixel(10, 69), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(11, 40), qRgb(255, 255, 255));  // no left band
}

TEST_F(Render, TableLines) {
  auto& grid = plu.item<TLabelItemT7>("Grid");
  grid.setStatus(kPrintAlways);
  grid.setWidth(240);
  grid.setHeight(60);
  grid.setFont(TFontSize::fsG0);
  grid.setAsString("a;b;c\nd;e;f");
  const QRgb blue = LabelRenderer::kItemFrame.rgb();
  const QImage image = drawAlone(renderer, grid);
  // Sample points away from the cell texts (which sit at the left of cells).
  EXPECT_EQ(image.pixel(90, 30), blue);                 // the line between the two rows
  EXPECT_EQ(image.pixel(100, 4), blue);                 // after the first column
  EXPECT_EQ(image.pixel(150, 4), blue);                 // after the second
  EXPECT_EQ(image.pixel(200, 4), qRgb(255, 255, 255));  // none after the third
  EXPECT_EQ(image.pixel(225, 30), blue);                // the row line spans the width
  EXPECT_EQ(image.pixel(0, 15), blue);                  // the frame

  grid.setAsString("");
  const QImage empty = drawAlone(renderer, grid);
  EXPECT_EQ(inkBounds(empty, QRect(3, 3, 234, 54)), QRect());
  EXPECT_EQ(empty.pixel(0, 30), blue);
}

TEST_F(Render, DoubleHeightIsTallerAndNarrower) {
  auto& weight = plu.item<TLabelItemT1>("Weight");
  weight.setStatus(kPrintAlways);
  weight.setAlignment(TAlignment::taLeftJustify);
  weight.setAsString("8888");
  weight.setWidth(300);
  weight.setHeight(80);
  const QRect inside(2, 2, 296, 76);
  const QRect normal = inkBounds(drawAlone(renderer, weight), inside, Qt::black);
  weight.setDHeight(true);
  const QRect tall = inkBounds(drawAlone(renderer, weight), inside, Qt::black);
  ASSERT_FALSE(normal.isNull());
  const double ratio = double(tall.height()) / normal.height();
  EXPECT_GT(ratio, 1.6);
  EXPECT_LT(ratio, 2.0);
  EXPECT_LT(tall.width(), normal.width());
}

TEST_F(Render, PanelBandsAndOnlyPlacedItems) {
  plu.setInterval(24);
  auto& price = plu.item<TLabelItemT1>("SlPrc");
  price.setLeft(100);
  price.setTop(150);
  const QImage blank = renderer.render(plu);
  EXPECT_EQ(blank.size(), QSize(448, 296));
  EXPECT_EQ(blank.pixel(200, 200), LabelRenderer::kLabelArea.rgb());  // the item is not placed
  EXPECT_EQ(blank.pixel(2, 70), qRgb(255, 255, 255));                 // the gap band
  EXPECT_NE(blank.pixel(2, 10), LabelRenderer::kLabelArea.rgb());     // the band before the start
  price.setStatus(kPrintAlways);
  const QImage placed = renderer.render(plu);
  EXPECT_EQ(placed.pixel(100, 150), LabelRenderer::kItemFrame.rgb());
  EXPECT_EQ(placed.pixel(110, 152), qRgb(255, 255, 255));
  EXPECT_EQ(renderer.render(plu, 2.0).size(), QSize(896, 592));
}

TEST_F(Render, LogosComeFromTheLogoSettings) {
  auto logos = std::make_shared<store::TLOGOConfig>();
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(QColor(200, 30, 40));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  logos->Logos[1].assign(png.begin(), png.end());
  LabelRenderer withLogos(logos);
  auto& pict = plu.item<TLabelItemT4>("Pict");
  pict.setStatus(kPrintAlways);
  pict.setLeft(5);
  pict.setTop(5);
  pict.setLOGONO(2);
  QImage image = drawAlone(withLogos, pict);
  EXPECT_EQ(image.pixel(5, 5), QColor(200, 30, 40).rgb());
  EXPECT_EQ(image.pixel(34, 24), QColor(200, 30, 40).rgb());
  EXPECT_EQ(image.pixel(35, 24), qRgb(255, 255, 255));  // unscaled
  pict.setLOGONO(3);                                    // no picture there: the caption as text
  image = drawAlone(withLogos, pict);
  EXPECT_EQ(image.pixel(5, 5), LabelRenderer::kItemFrame.rgb());
}

}  // namespace
}  // namespace steelyard::render

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

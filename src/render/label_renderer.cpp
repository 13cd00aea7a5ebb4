/*
 * Paints label layouts with QPainter. paintPanel fills the background bands, draws each placed
 * item through drawItem, then draws the selected item's handles; render wraps that into a scaled
 * image. drawItem draws most items straight into their bounds, but angled text, barcode and table
 * items are drawn upright into an off-screen image that is then turned. drawUnrotated picks a
 * painter by item kind, and barcodes and QR codes are encoded afresh with zint on each paint.
 * Fonts and decoded logos are cached in the renderer's maps, so one renderer carries state from
 * one paint to the next.
 */
#include "render/label_renderer.h"

#include <QFontMetrics>
#include <QPalette>
#include <QRegularExpression>
#include <QStringList>
#include <QTransform>

#include <zint.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace steelyard::render {

namespace {

using namespace steelyard::labels;

// Indexed by the TFontSize value through pointSize; at() throws std::out_of_range for a value past
// the eighth entry.
constexpr std::array<int, 8> kPointSizes{9, 11, 13, 17, 23, 30, 36, 42};
// Points become pixels as points * 96 / 72, so 9 points give 12 pixels and 42 points give 56.
constexpr int kScreenDpi = 96;  // one pixel per printer dot, text sized as on a screen
// Each QR module is a 3x3 block of dots, and the quiet zone of 4 modules adds 12 dots on every
// side.
constexpr int kQRModuleDots = 3;
constexpr int kQRQuietModules = 4;
constexpr std::size_t kQRMaxInput = 7089;  // the most any QR symbol holds
constexpr int kBarcodeFontPoints = 9;
// The module width drawBarcode falls back to when the bars alone, without quiet zones, still fit
// at it.
constexpr int kMinModuleDots = 2;
// Thickness in dots of frame borders and diagonals.
constexpr int kFrameDots = 3;

QRect rectOf(const TRect& r) { return QRect(r.Left, r.Top, r.width(), r.height()); }
// Passes the string's length rather than relying on a terminator, so zero bytes inside the text
// are kept.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Any value other than right or center, including left, gives left alignment.
Qt::Alignment alignmentOf(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify:
      return Qt::AlignRight;
    case TAlignment::taCenter:
      return Qt::AlignHCenter;
    case TAlignment::taLeftJustify:
      break;
  }
  return Qt::AlignLeft;
}

// Only these kinds go through drawItem's off-screen turn; every other kind ignores its Angle.
bool rotates(ItemKind kind) {
  switch (kind) {
    case ItemKind::T1:
    case ItemKind::T2:
    case ItemKind::T2Text:
    case ItemKind::T8Text:
    case ItemKind::T3:
    case ItemKind::T7:
      return true;
    default:
      return false;  // logos, frames and QR codes stay upright on the PC
  }
}

// Owns one zint symbol and frees it once, so copying is deleted. If creation fails, s is null, so
// callers check s before setting fields and encode returns false.
struct ZintSymbol {
  ZintSymbol() : s(ZBarcode_Create()) {}
  ~ZintSymbol() { ZBarcode_Delete(s); }
  ZintSymbol(const ZintSymbol&) = delete;
  ZintSymbol& operator=(const ZintSymbol&) = delete;
  // True when zint produced a symbol (warnings allowed).
  bool encode(const std::string& data) {
    return s && ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size())) < ZINT_ERROR;
  }
  zint_symbol* s;
};

// zint's input for the symbology: the data without its check digit, which
// zint computes by the symbology's rules.
std::pair<int, std::string> barcodeInput(const TLabelItemT3& item) {
  // EAN-13 text "4006381333931" is passed as "400638133393". Text shorter than the cut is passed
  // whole, because substr stops at the end.
  const std::string text = item.AsString();
  switch (item.Symbology()) {
    case TBarcodeSymbology::EAN13:
      return {BARCODE_EANX, text.substr(0, 12)};
    case TBarcodeSymbology::EAN8:
      return {BARCODE_EANX, text.substr(0, 7)};
    case TBarcodeSymbology::UPCA:
      return {BARCODE_UPCA, text.substr(0, 11)};
    case TBarcodeSymbology::UPCE:
      return {BARCODE_UPCE, text.substr(0, 6)};
    case TBarcodeSymbology::Code128:
      break;
  }
  // Code128 and any value not listed above pass the full text.
  return {BARCODE_CODE128, text};
}

}  // namespace

LabelRenderer::LabelRenderer(std::shared_ptr<const store::TLOGOConfig> logos) : logos_(std::move(logos)) {}

int LabelRenderer::pointSize(TFontSize size) { return kPointSizes.at(static_cast<std::size_t>(size)); }

QFont LabelRenderer::labelFont(int points, bool bold, bool italic) {
  QFont f;
  f.setFamilies({QString::fromUtf8(TPrintLabelBasic::kFontName.data(),
                                   static_cast<qsizetype>(TPrintLabelBasic::kFontName.size())),
                 "Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans CJK"});
  // Sizes are set in pixels rather than points, so text measures the same number of dots whatever
  // the device's dpi.
  f.setPixelSize(points * kScreenDpi / 72);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

QFont LabelRenderer::itemFont(const TLabelItem& item) {
  // Built once per kind: every paint of every item asks again.
  const int points = pointSize(item.Font());
  // Point size sits above the three flag bits: 17 points, bold and double height give 17<<8 | 1 |
  // 4 = 4357.
  const int key = points << 8 | int(item.Bold()) | int(item.Italic()) << 1 | int(item.DHeight()) << 2;
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  QFont f = labelFont(points, item.Bold(), item.Italic());
  if (item.DHeight()) {
    // 9/5 of the height and a third of it as the average character width.
    const int pixels = points * kScreenDpi / 72;
    // At 13 points: pixels = 13*96/72 = 17, height 17*9/5 = 30, target width 17/3 = 5, stretch =
    // 100*5 / measured average width, kept in 1..4000.
    f.setPixelSize(pixels * 9 / 5);
    // max keeps the stretch division away from zero.
    const int average = std::max(1, QFontMetrics(f).averageCharWidth());
    f.setStretch(std::clamp(100 * (pixels / 3) / average, 1, 4000));
  }
  // The copy kept in the map is returned by value.
  return fonts_.emplace(key, f).first->second;
}

// ---- the panel ---------------------------------------------------------------------

void LabelRenderer::paintPanel(QPainter& p, const TPrintLabelBasic& label) {
  const int width = label.XLength();
  const int height = label.YLength();
  const int start = label.StartPosition();
  const int gapEnd = start + label.Interval();
  // Whole panel grey, then the band above the start, the label area below the gap, and finally the
  // gap itself in white.
  p.fillRect(QRect(0, 0, width, height), kPanel);
  p.fillRect(QRect(0, 0, width, start), kStartBand);
  p.fillRect(QRect(0, gapEnd, width, height - gapEnd), kLabelArea);
  const QRect gap(0, start, width, label.Interval());
  p.fillRect(gap, Qt::white);
  // The gap's caption is drawn only when the gap has height.
  if (gap.height() > 0) {
    p.setPen(Qt::black);
    p.setFont(labelFont(kPointSizes[0], false, false));
    p.drawText(gap, Qt::AlignCenter | Qt::TextSingleLine,
               qs(std::string(mainconsts::text(mainconsts::Id::str_label_interval))));
  }
  // Items paint in list order, so later items cover earlier ones.
  for (int i = 0; i < label.Count(); ++i)
    if (label.Items(i).placed()) drawItem(p, label.Items(i));
  if (const TLabelItem* selected = label.SelectedItem()) {
    const QRect r = rectOf(selected->BoundsRect());
    p.setPen(kItemFrame);
    p.setBrush(Qt::white);
    // Eight 6x6 handles are centred on the corners and edge midpoints; the centre point is
    // skipped.
    for (int x : {r.left(), r.center().x(), r.right()})
      for (int y : {r.top(), r.center().y(), r.bottom()})
        if (x != r.center().x() || y != r.center().y()) p.drawRect(x - 3, y - 3, 6, 6);
  }
  p.setBrush(Qt::white);
}

QImage LabelRenderer::render(const TPrintLabelBasic& label, double scale) {
  // Adding 0.5 rounds to nearest: 401 dots at scale 1.5 give 601.5 + 0.5, so 602 pixels.
  QImage image(static_cast<int>(label.XLength() * scale + 0.5),
               static_cast<int>(label.YLength() * scale + 0.5), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  // Scaling before painting lets paintPanel work in dots throughout.
  p.scale(scale, scale);
  paintPanel(p, label);
  return image;
}

// ---- items ---------------------------------------------------------------------------

void LabelRenderer::drawItem(QPainter& p, const TLabelItem& item) {
  const QRect bounds = rectOf(item.BoundsRect());
  if (item.Angle() == TXAngle::xaNone || !rotates(item.kind())) {
    drawUnrotated(p, item, bounds);
    return;
  }
  // Drawn upright off-screen, then turned clockwise in steps of 90 degrees.
  // Only the part that can show is drawn: an item (up to 65535 dots a side)
  // may be far larger than the label it is on.
  const QTransform turn = QTransform().rotate(90 * static_cast<int>(item.Angle()));
  const QRectF upright(0, 0, item.Width(), item.Height());
  // Turning the upright rectangle can move its corner off the origin: at 90 degrees a 100x20 item
  // spans x -20..0 and y 0..100. Translating by bounds minus that corner puts the turned image at
  // the bounds' top-left.
  const QPointF turnedCorner = turn.mapRect(upright).topLeft();
  const QTransform place =
      turn * QTransform::fromTranslate(bounds.left() - turnedCorner.x(), bounds.top() - turnedCorner.y());
  // The device rectangle is mapped back into panel coordinates and cut to the bounds, then mapped
  // through the inverse placement into upright item coordinates, so only the visible part is
  // drawn.
  const QRectF device(0, 0, p.device()->width(), p.device()->height());
  const QRectF shown = QRectF(bounds) & p.worldTransform().inverted().mapRect(device);
  const QRect part = place.inverted().mapRect(shown).toAlignedRect() & upright.toRect();
  if (part.isEmpty()) return;
  QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
  // QImage is null when it cannot allocate the requested size; the item is then skipped.
  if (image.isNull()) return;
  image.fill(Qt::transparent);
  {
    QPainter ip(&image);
    // Shifts so the part's upright coordinates land at the image's origin.
    ip.translate(-part.topLeft());
    drawUnrotated(ip, item, upright.toRect());
  }
  // The cut part is turned and drawn at the top-left of where that part lands on the panel.
  p.drawImage(place.mapRect(QRectF(part)).topLeft(), image.transformed(turn));
}

void LabelRenderer::drawUnrotated(QPainter& p, const TLabelItem& item, const QRect& area) {
  switch (item.kind()) {
    case ItemKind::T1:
    case ItemKind::T2:
    case ItemKind::T2Text:
    case ItemKind::T8Text:
      drawText(p, item, area, qs(item.AsString()), true);
      break;
    case ItemKind::T3:
      drawBarcode(p, static_cast<const TLabelItemT3&>(item), area);
      break;
    case ItemKind::T4:
      drawLogo(p, static_cast<const TLabelItemT4&>(item));
      break;
    case ItemKind::QR:
    case ItemKind::T5:
    case ItemKind::T5Ex:
      drawQR(p, static_cast<const TLabelItemQR&>(item));
      break;
    case ItemKind::T6:
      drawFrame(p, static_cast<const TLabelItemT6&>(item));
      break;
    case ItemKind::T7:
      drawTable(p, static_cast<const TLabelItemT7&>(item), area);
      break;
  }
}

// With boxed set, the area gets a white fill and a one-dot frame inside its edge. The clip keeps
// text inside the area, and save/restore stops the clip, font and pen leaking to later items.
void LabelRenderer::drawText(QPainter& p, const TLabelItem& item, const QRect& area, const QString& text,
                             bool boxed) {
  if (boxed) {
    p.fillRect(area, Qt::white);
    p.setPen(kItemFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(area.adjusted(0, 0, -1, -1));
  }
  p.save();
  p.setClipRect(area, Qt::IntersectClip);
  p.setFont(itemFont(item));
  p.setPen(Qt::black);
  p.drawText(area, static_cast<int>(alignmentOf(item.Alignment()) | Qt::AlignVCenter | Qt::TextSingleLine),
             text);
  p.restore();
}

void LabelRenderer::drawBarcode(QPainter& p, const TLabelItemT3& item, const QRect& area) {
  p.fillRect(area, Qt::white);
  const auto [symbology, data] = barcodeInput(item);
  // Fields are set only when creation succeeded; otherwise encode fails and just the white area
  // and its frame appear.
  ZintSymbol z;
  if (z.s) {
    z.s->symbology = symbology;
    z.s->input_mode = DATA_MODE;
    z.s->output_options |= BARCODE_QUIET_ZONES;
  }
  p.save();
  p.setClipRect(area, Qt::IntersectClip);
  if (!data.empty() && z.encode(data) && ZBarcode_Buffer_Vector(z.s, 0) < ZINT_ERROR) {
    // zint's vector unit is half a module; its width holds the quiet zones.
    // Whole printer dots per module (a 203 dpi head prints no fractions of a
    // dot): as many as let the symbol and its quiet zones fit, but never one
    // dot where the bars fit at two, since a 0.125 mm module is finer than a
    // checkout scanner reads. The bars sit in the middle, so the quiet zones
    // are white inside the item, whatever lies next to it.
    const zint_vector& v = *z.s->vector;
    // Outermost bar edges in vector units, so the bar span excludes the quiet zones that v.width
    // includes.
    double first = v.width, last = 0;
    for (const zint_vector_rect* r = v.rectangles; r; r = r->next) {
      first = std::min<double>(first, r->x);
      last = std::max<double>(last, r->x + r->width);
    }
    const int barModules = std::max(1, static_cast<int>((last - first) / 2));
    // Whole modules that fit with quiet zones. A v.width of 226 (113 modules) in a 200-dot area
    // gives 1; if the bars span 95 modules, 190 dots fit, so 2 is used and the quiet zones are cut
    // by the clip.
    int moduleDots = static_cast<int>(area.width() / (v.width / 2));
    if (moduleDots < kMinModuleDots && barModules * kMinModuleDots <= area.width())
      moduleDots = kMinModuleDots;
    moduleDots = std::max(1, moduleDots);
    const double sx = moduleDots / 2.0;
    // Centres the bar span: the area's left edge plus half the dots left over, less the first
    // bar's scaled offset.
    const double origin = area.left() + (area.width() - barModules * moduleDots) / 2 - first * sx;
    const QFont font = labelFont(kBarcodeFontPoints, false, false);
    const QFontMetrics fm(font);
    const double barUnits = z.s->height * 2.0;
    // The bars are stretched to the area height minus one text line; the symbol height is doubled
    // to match the vector units.
    const double sy = std::max(1, area.height() - fm.height()) / barUnits;
    for (const zint_vector_rect* r = v.rectangles; r; r = r->next)
      p.fillRect(QRectF(origin + r->x * sx, area.top() + r->y * sy, r->width * sx, r->height * sy),
                 Qt::black);
    p.setFont(font);
    p.setPen(Qt::black);
    // The baseline is placed so descenders end at the area's bottom.
    const int baseline = area.bottom() - fm.descent();
    for (const zint_vector_string* s = v.strings; s; s = s->next) {
      const QString text = QString::fromLatin1(reinterpret_cast<const char*>(s->text), s->length);
      const double x = origin + s->x * sx;
      const int w = fm.horizontalAdvance(text);
      // Digits outside the bars (EAN/UPC) stay readable at the item's edge.
      const double wanted = s->halign == 1 ? x : s->halign == 2 ? x - w : x - w / 2.0;
      // Keeps the text inside the area; when the text is wider than the area, the left edge wins.
      const double left = std::max<double>(area.left(), std::min<double>(wanted, area.right() + 1 - w));
      p.drawText(QPointF(left, baseline), text);
    }
  }
  // The restore lifts the clip before the frame is drawn. The frame has top, right and bottom
  // edges only.
  p.restore();
  p.setPen(kItemFrame);
  p.drawLine(area.topLeft(), area.topRight());
  p.drawLine(area.topRight(), area.bottomRight());
  p.drawLine(area.bottomLeft(), area.bottomRight());
}

void LabelRenderer::drawQR(QPainter& p, const TLabelItemQR& item) {
  const std::string text = item.AsString();
  // Empty or oversized text draws nothing at all, not even the white square.
  if (text.empty() || text.size() > kQRMaxInput) return;
  ZintSymbol z;
  if (!z.s) return;
  z.s->symbology = BARCODE_QRCODE;
  z.s->input_mode = UNICODE_MODE;
  z.s->option_1 = 1;  // error correction level L
  z.s->option_2 = item.SymbolVersion();
  if (!z.encode(text)) return;  // more than the version holds: no symbol
  // The whole symbol with its quiet zone, even where that is a few dots
  // more than the item (version 14 measures 243 dots, the item 240).
  const TRect& b = item.BoundsRect();
  // The symbol's width in modules. Version 1 has 21 modules, so side = (21 + 8) * 3 = 87 dots.
  const int modules = z.s->width;
  const int side = (modules + 2 * kQRQuietModules) * kQRModuleDots;
  p.fillRect(b.Left, b.Top, side, side, Qt::white);
  const int origin = kQRQuietModules * kQRModuleDots;
  // encoded_data packs each row's modules as bits: bit x&7 of byte x>>3 is set for a dark module.
  for (int y = 0; y < z.s->rows; ++y)
    for (int x = 0; x < modules; ++x)
      if ((z.s->encoded_data[y][x >> 3] >> (x & 7)) & 1)
        p.fillRect(b.Left + origin + x * kQRModuleDots, b.Top + origin + y * kQRModuleDots, kQRModuleDots,
                   kQRModuleDots, Qt::black);
}

// Logo numbers are 1-based indexes into Logos. The result is cached even when decoding fails, so a
// bad logo is not decoded again. The pointer stays valid because std::map never moves its
// elements.
const QImage* LabelRenderer::logo(int number) {
  if (!logos_ || number < 1 || static_cast<std::size_t>(number) > logos_->Count()) return nullptr;
  auto it = logoImages_.find(number);
  if (it == logoImages_.end()) {
    const auto& bytes = logos_->Logos[static_cast<std::size_t>(number - 1)];
    QImage image;
    if (!bytes.empty()) image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    it = logoImages_.emplace(number, std::move(image)).first;
  }
  return it->second.isNull() ? nullptr : &it->second;
}

// The picture is drawn at its own pixel size from the top-left, not fitted to the bounds.
void LabelRenderer::drawLogo(QPainter& p, const TLabelItemT4& item) {
  const QRect bounds = rectOf(item.BoundsRect());
  if (const QImage* picture = logo(item.LOGONO()))
    p.drawImage(bounds.topLeft(), *picture);
  else
    drawText(p, item, bounds, qs(item.AsString()), true);
}

void LabelRenderer::drawFrame(QPainter& p, const TLabelItemT6& item) {
  const QRect r = rectOf(item.BoundsRect());
  const int t = kFrameDots;
  // Each border flag paints a band t dots thick on the inside of its edge.
  if (item.borderBit(TLabelItemT6::kDrawLeft)) p.fillRect(r.left(), r.top(), t, r.height(), kItemFrame);
  if (item.borderBit(TLabelItemT6::kDrawBottom))
    p.fillRect(r.left(), r.bottom() - t + 1, r.width(), t, kItemFrame);
  if (item.borderBit(TLabelItemT6::kDrawRight))
    p.fillRect(r.right() - t + 1, r.top(), t, r.height(), kItemFrame);
  if (item.borderBit(TLabelItemT6::kDrawTop)) p.fillRect(r.left(), r.top(), r.width(), t, kItemFrame);
  // The diagonals use a pen t dots wide, inside save/restore so the pen does not carry over to
  // later items.
  const bool down = item.borderBit(TLabelItemT6::kLeftTopRightBottom);
  const bool up = item.borderBit(TLabelItemT6::kLeftBottomRightTop);
  if (down || up) {
    p.save();
    p.setPen(QPen(kItemFrame, t));
    if (down) p.drawLine(r.topLeft(), r.bottomRight());
    if (up) p.drawLine(r.bottomLeft(), r.topRight());
    p.restore();
  }
}

void LabelRenderer::drawTable(QPainter& p, const TLabelItemT7& item, const QRect& area) {
  const std::uint8_t style = item.DrawLineStyle();
  p.setBrush(Qt::white);
  // The outer frame is 2 dots wide with kFrame set, otherwise 1.
  p.setPen(QPen(kItemFrame, (style & TLabelItemT7::kFrame) ? 2 : 1));
  p.drawRect(area.adjusted(0, 0, -1, -1));
  p.setPen(QPen(kItemFrame, 1));

  const QString all = qs(item.AsString());
  // Built once. CRLF is listed first so it counts as a single break.
  static const QRegularExpression kLineBreak("\r\n|\n|\r");
  QStringList rows = all.split(kLineBreak);
  // Splitting empty text gives one empty row, so it is cleared; the table then shows only its
  // frame.
  if (all.isEmpty()) rows.clear();
  if (rows.isEmpty()) return;
  // Integer row height: 100 dots and 3 rows give 33 each, leaving one dot at the bottom.
  const int rowHeight = area.height() / static_cast<int>(rows.size());
  for (int i = 0; i < rows.size(); ++i) {
    const int y = area.top() + (i + 1) * rowHeight;
    const bool lastRow = i == rows.size() - 1;
    // A line goes under every row but the last: under the first row only with kFirstRow, under
    // every row with kEveryRow.
    if (!lastRow && ((i == 0 && (style & TLabelItemT7::kFirstRow)) || (style & TLabelItemT7::kEveryRow))) {
      p.setPen(kItemFrame);
      p.drawLine(area.left(), y, area.right(), y);
    }
    const QStringList cells = rows[i].split(';');
    int x = area.left();
    // Cells past kColumns are dropped; each column's width comes from the item.
    const int cellCount = std::min<int>(static_cast<int>(cells.size()), TLabelItemT7::kColumns);
    for (int j = 0; j < cellCount; ++j) {
      const int width = item.ColumnWidth(static_cast<std::size_t>(j));
      if (width <= 0) continue;  // takes no space, draws nothing
      drawText(p, item, QRect(x, y - rowHeight, width, rowHeight), cells[j], false);
      // A separator follows each cell except the last one in the row: after the first with
      // kFirstColumn, after every cell with kEveryColumn.
      if (j != cellCount - 1 &&
          ((j == 0 && (style & TLabelItemT7::kFirstColumn)) || (style & TLabelItemT7::kEveryColumn))) {
        p.setPen(kItemFrame);
        p.drawLine(x + width, y - rowHeight, x + width, y);
      }
      x += width;
    }
  }
}

}  // namespace steelyard::render

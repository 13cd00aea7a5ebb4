#pragma once
// The items of a label layout: one-line data fields, texts, barcodes, logos,
// QR codes, frames and the table. Positions and sizes are printer dots at
// 8 dots per millimetre; every length has a millimetre twin derived from it.
// Width and Height always describe the unrotated item; BoundsRect is the
// rectangle it covers on the label after rotation.
//
// An item belongs to a layout (TPrintLabelBasic), which creates it and asks
// for repaints through the layout's invalidate callback. The model draws
// nothing itself: src/render paints each kind.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/link/codec.h"
#include "core/link/memory_stream.h"
#include "core/store/property_table.h"
#include "core/store/scale_enums.h"

namespace steelyard::labels {

using store::TFontSize;

enum class TXAngle : std::uint8_t { xaNone, xa090, xa180, xa270 };
enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TPrintState : std::uint8_t { plosOnlyWeight, plosOnlyNoneWeight, plosOnlyByCount };
// Set of TPrintState, bit n = ordinal n; empty = the item is not on the label.
using TPrintLabelItemObjStatus = std::uint8_t;
inline constexpr TPrintLabelItemObjStatus kPrintAlways = 0b011;  // weighed and by piece

inline constexpr std::array<std::string_view, 4> kAngleNames{"xaNone", "xa090", "xa180", "xa270"};
inline constexpr std::array<std::string_view, 3> kAlignmentNames{"taLeftJustify", "taRightJustify", "taCenter"};
inline constexpr std::array<std::string_view, 3> kPrintStateNames{"plosOnlyWeight", "plosOnlyNoneWeight",
                                                                  "plosOnlyByCount"};

inline constexpr int kDotsPerMM = 8;
// A length in dots as whole millimetres, rounded down (below zero too), and
// millimetres as dots.
template <std::integral T>
constexpr T dotsToMM(T dots) {
  return static_cast<T>(dots / kDotsPerMM - (dots % kDotsPerMM < 0));
}
template <std::integral T>
constexpr T mmToDots(T mm) {
  return static_cast<T>(mm * kDotsPerMM);
}
inline constexpr int kMaxItemLeft = 448;  // 56 mm, the widest print head
// Protocol versions from which item records carry more fields.
inline constexpr std::uint32_t kVersionTextStyle = 20150616;  // DHeight, Bold, Italic
inline constexpr std::uint32_t kVersionLogoNo = 20160907;     // LOGONO of logo items

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int width() const { return Right - Left; }
  int height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

enum class ItemKind { T1, T2, T2Text, T8Text, T3, T4, QR, T5, T5Ex, T6, T7 };

// The symbology a barcode item draws, chosen by the length of its text.
enum class TBarcodeSymbology : std::uint8_t { EAN13, EAN8, UPCA, UPCE, Code128 };

class TPrintLabelBasic;

class TLabelItem {
 public:
  // name: the item's property name in its layout ("ShopName").
  TLabelItem(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption);
  virtual ~TLabelItem() = default;
  TLabelItem(const TLabelItem&) = delete;
  TLabelItem& operator=(const TLabelItem&) = delete;

  virtual ItemKind kind() const = 0;
  // The published properties of this kind, in streaming order.
  virtual const store::PropertyTable<TLabelItem>& properties() const = 0;

  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  const std::string& DefaultText() const { return defaultText_; }
  TPrintLabelBasic* Owner() const { return owner_; }

  virtual std::string AsString() const { return text_; }
  // A text longer than MaxTextBytes is refused (typed or loaded), never cut
  // later on its way to the scale.
  virtual void setAsString(std::string value);
  virtual std::size_t MaxTextBytes() const { return std::numeric_limits<std::size_t>::max(); }

  std::uint16_t Left() const { return left_; }
  std::uint16_t Top() const { return top_; }
  std::uint16_t Width() const { return width_; }
  std::uint16_t Height() const { return height_; }
  void setLeft(std::uint16_t value);  // above kMaxItemLeft: ignored
  void setTop(std::uint16_t value);
  virtual void setWidth(std::uint16_t value);
  virtual void setHeight(std::uint16_t value);
  // Millimetre twins: whole millimetres on reading, millimetres as dots on
  // writing.
  std::uint16_t LeftMM() const { return dotsToMM(left_); }
  std::uint16_t TopMM() const { return dotsToMM(top_); }
  std::uint16_t WidthMM() const { return dotsToMM(width_); }
  std::uint16_t HeightMM() const { return dotsToMM(height_); }
  void setLeftMM(std::uint16_t mm) { setLeft(mmToDots(mm)); }
  void setTopMM(std::uint16_t mm) { setTop(mmToDots(mm)); }
  void setWidthMM(std::uint16_t mm) { setWidth(mmToDots(mm)); }
  void setHeightMM(std::uint16_t mm) { setHeight(mmToDots(mm)); }

  TPrintLabelItemObjStatus Status() const { return status_; }
  void setStatus(TPrintLabelItemObjStatus value);
  bool placed() const { return status_ != 0; }

  bool Bold() const { return bold_; }
  bool Italic() const { return italic_; }
  bool DHeight() const { return dHeight_; }
  TAlignment Alignment() const { return alignment_; }
  TXAngle Angle() const { return angle_; }
  TFontSize Font() const { return font_; }
  void setBold(bool value);
  void setItalic(bool value);
  void setDHeight(bool value);
  void setAlignment(TAlignment value);
  void setAngle(TXAngle value);
  void setFont(TFontSize value);

  // The on-label rectangle (after rotation). Setting it places the item:
  // Left/Top from its corner, Width/Height from its extents (swapped for
  // 90 and 270 degrees).
  const TRect& BoundsRect() const { return bounds_; }
  void setBoundsRect(const TRect& r);

  // While locked, size setters neither recompute BoundsRect nor repaint;
  // the last EndUpdate does both.
  void BeginUpdate() { ++updateLock_; }
  void EndUpdate();

  // Back to the size and text an item has when the designer places it.
  virtual void ResetDefaults();

  // The item record of the scale's label format.
  virtual void WriteBinary(link::MemoryStream& s, std::uint32_t version) const;
  virtual void ReadBinary(link::ByteReader& r, std::uint32_t version);

 protected:
  // Stores a size without the kind's forcing.
  void storeSize(std::uint16_t width, std::uint16_t height);
  // After a change: recompute the rectangle (geometry) and ask for a repaint.
  void changed(bool geometry);
  void recomputeBounds();
  template <class V>
  void assign(V& field, V value, bool geometry);

  // The style fields of text records, shared by several kinds.
  void writeStyle(link::MemoryStream& s, std::uint32_t version) const;
  void readStyle(link::ByteReader& r, std::uint32_t version);
  template <class E>
  E readEnum(link::ByteReader& r, std::size_t count, std::string_view field);

  std::string text_;

 private:
  TPrintLabelBasic* owner_;
  std::string name_;
  std::string defaultText_;
  std::string caption_;
  bool bold_ = false;
  bool dHeight_ = false;
  bool italic_ = false;
  int updateLock_ = 0;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TXAngle angle_ = TXAngle::xaNone;
  TRect bounds_;
  TFontSize font_ = TFontSize::fsG3;
  std::uint16_t height_ = 30;
  std::uint16_t left_ = 0;
  TPrintLabelItemObjStatus status_ = 0;
  std::uint16_t top_ = 0;
  std::uint16_t width_ = 120;
};

// One-line data field (price, weight, date, number): the scale fills it in.
class TLabelItemT1 : public TLabelItem {
 public:
  using TLabelItem::TLabelItem;
  ItemKind kind() const override { return ItemKind::T1; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;
};

// Text field whose font is not part of the label (PLU name, ingredients).
class TLabelItemT2 : public TLabelItem {
 public:
  using TLabelItem::TLabelItem;
  ItemKind kind() const override { return ItemKind::T2; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;
};

// Placeholder for a scale text (shop name, text 1..32): text and font
// belong to the scale's text settings, not to the label record.
class TLabelItemT2Text : public TLabelItemT2 {
 public:
  using TLabelItemT2::TLabelItemT2;
  ItemKind kind() const override { return ItemKind::T2Text; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  // The text records carry it as a short text.
  std::size_t MaxTextBytes() const override { return link::kMaxShortText; }
};

// Static text kept in the label record with its font.
class TLabelItemT8Text : public TLabelItemT2Text {
 public:
  using TLabelItemT2Text::TLabelItemT2Text;
  ItemKind kind() const override { return ItemKind::T8Text; }
  // The label record carries it as a long text.
  std::size_t MaxTextBytes() const override { return link::kMaxLongText; }
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;
};

// Linear barcode; AsString is the sample code and picks the symbology.
class TLabelItemT3 : public TLabelItem {
 public:
  TLabelItemT3(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption);
  ItemKind kind() const override { return ItemKind::T3; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  void setAsString(std::string value) override;
  TBarcodeSymbology Symbology() const { return symbology_; }
  void ResetDefaults() override;
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;

 private:
  void selectSymbology(std::size_t length);
  TBarcodeSymbology symbology_ = TBarcodeSymbology::EAN13;
};

// Logo picture LOGONO of the logo settings (1-based; 0 = none).
class TLabelItemT4 : public TLabelItem {
 public:
  using TLabelItem::TLabelItem;
  ItemKind kind() const override { return ItemKind::T4; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  std::int32_t LOGONO() const { return logoNo_; }
  void setLOGONO(std::int32_t value);
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;

 private:
  std::int32_t logoNo_ = 0;
};

// QR code: a symbol of fixed version, 3 dots per module, 4-module quiet zone.
class TLabelItemQR : public TLabelItem {
 public:
  TLabelItemQR(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption,
               int symbolVersion = 2);
  ItemKind kind() const override { return ItemKind::QR; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  int SymbolVersion() const { return symbolVersion_; }
  // Dots the drawn symbol measures with its quiet zone.
  int SymbolDots() const { return symbolDots(symbolVersion_); }
  static int symbolDots(int version) { return (17 + 4 * version + 8) * 3; }
  void ResetDefaults() override;
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;

 protected:
  virtual std::uint8_t WriteQRType() const { return 0; }
  virtual void ReadQRType(std::uint8_t /*value*/) {}
  int symbolVersion_;
};

// QR code in three size classes (QRType bits 0-1).
class TLabelItemT5 : public TLabelItemQR {
 public:
  TLabelItemT5(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption);
  ItemKind kind() const override { return ItemKind::T5; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  std::uint8_t QRType() const { return qrType_; }
  std::uint8_t QRSize() const { return qrType_ & 3; }
  void setQRType(std::uint8_t value);
  // Symbol version and dots of a size class.
  static int classVersion(std::uint8_t size) { return size == 0 ? 2 : size == 1 ? 6 : 10; }
  static std::uint16_t classDots(std::uint8_t size) { return size == 0 ? 100 : size == 1 ? 147 : 195; }
  void setWidth(std::uint16_t value) override;
  void setHeight(std::uint16_t value) override;

 protected:
  std::uint8_t WriteQRType() const override { return qrType_; }
  void ReadQRType(std::uint8_t value) override { setQRType(value); }

 private:
  std::uint8_t qrType_ = 0;
};

// Large QR code for long texts: version 14, always 240 x 240 dots.
class TLabelItemT5Ex : public TLabelItemQR {
 public:
  static constexpr std::uint16_t kSize = 240;
  TLabelItemT5Ex(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption);
  ItemKind kind() const override { return ItemKind::T5Ex; }
  void setWidth(std::uint16_t value) override;
  void setHeight(std::uint16_t value) override;
  void ResetDefaults() override;
};

// Frame and diagonal lines.
class TLabelItemT6 : public TLabelItem {
 public:
  enum BorderBit : std::uint8_t {
    kDrawLeft = 1, kDrawBottom = 2, kDrawRight = 4, kDrawTop = 8,
    kLeftTopRightBottom = 16, kLeftBottomRightTop = 32
  };
  TLabelItemT6(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption);
  ItemKind kind() const override { return ItemKind::T6; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  std::uint8_t Border() const { return border_; }
  void setBorder(std::uint8_t value);
  // Views of Border: true when every bit of the mask is set.
  bool borderBit(BorderBit mask) const { return (border_ & mask) == mask; }
  void setBorderBit(BorderBit mask, bool on);
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;

 private:
  std::uint8_t border_ = 15;
};

// Table of up to six columns (nutrition table): rows are the lines of
// AsString, cells are separated by ';'.
class TLabelItemT7 : public TLabelItem {
 public:
  enum LineStyleBit : std::uint8_t { kFirstRow = 1, kEveryRow = 2, kFirstColumn = 4, kEveryColumn = 8, kFrame = 16 };
  static constexpr std::size_t kColumns = 6;
  TLabelItemT7(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption);
  ItemKind kind() const override { return ItemKind::T7; }
  const store::PropertyTable<TLabelItem>& properties() const override;
  std::uint8_t DrawLineStyle() const { return lineStyle_; }
  void setDrawLineStyle(std::uint8_t value);
  // Column 0..5 (ColumnWidth1..ColumnWidth6).
  std::int32_t ColumnWidth(std::size_t column) const { return columns_.at(column); }
  void setColumnWidth(std::size_t column, std::int32_t value);
  void ResetDefaults() override;
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const override;
  void ReadBinary(link::ByteReader& r, std::uint32_t version) override;

 private:
  std::uint8_t lineStyle_ = 31;
  std::array<std::int32_t, kColumns> columns_{100, 50, 50, 0, 0, 0};
};

}  // namespace steelyard::labels

/*
 * Holds the label item model: each item kind's property table, its change handling and its binary
 * record in the scale's label format. Every kind gets a property table built once through tableOf,
 * with the shared Left/Top/Width/Height/Status entries first and the kind's own pieces after, in
 * the order listed. Setters compare, store, then call changed, which recomputes BoundsRect for
 * geometry changes and asks the owner to repaint; BeginUpdate/EndUpdate defer the geometry part.
 * Each kind's WriteBinary and ReadBinary first run the base four 16-bit lengths, then the kind's
 * fields in one fixed order that both directions must share.
 */
#include "core/labels/label_item.h"

#include <functional>
#include <limits>

#include "core/i18n/error.h"
#include "core/labels/print_label.h"
#include "core/link/codec.h"

namespace steelyard::labels {

namespace {

using Table = store::PropertyTable<TLabelItem>;
using mainconsts::Id;
using link::ByteReader;
using link::MemoryStream;

// Never returns: it reports a field name and the byte that was out of range through a catalog
// exception.
[[noreturn]] void raiseBadValue(std::string_view field, int value) {
  throw Exception::fromCatalog(Id::err_label_bad_value, std::string(field), value);
}

// Only bytes 0 and 1 are accepted; for example, a byte of 2 throws naming the field instead of
// being read as true.
bool readBool(ByteReader& r, std::string_view field) {
  const std::uint8_t b = link::ReadByte(r);
  if (b > 1) raiseBadValue(field, b);
  return b == 1;
}

// ---- property-table pieces shared by the kinds ------------------------------

void addCommon(Table& t) {
  using Get = Table::Getter<std::int64_t>;
  using Set = Table::Setter<std::int64_t>;
  // Ties a property name to a pair of member-function pointers, so one loop can register all four
  // lengths and their millimetre twins.
  struct Length {
    const char* name;
    std::uint16_t (TLabelItem::*dots)() const;
    void (TLabelItem::*setDots)(std::uint16_t);
  };
  static constexpr Length lengths[] = {{"Left", &TLabelItem::Left, &TLabelItem::setLeft},
                                       {"Top", &TLabelItem::Top, &TLabelItem::setTop},
                                       {"Width", &TLabelItem::Width, &TLabelItem::setWidth},
                                       {"Height", &TLabelItem::Height, &TLabelItem::setHeight}};
  // Each lambda captures its Length by value and calls through the member pointers, passing 0 and
  // 0xFFFF as bounds; the setter narrows the int64 value to uint16.
  for (const Length& l : lengths)
    t.integer(
        l.name, Get([l](const TLabelItem& i) { return (i.*l.dots)(); }),
        Set([l](TLabelItem& i, std::int64_t v) { (i.*l.setDots)(static_cast<std::uint16_t>(v)); }), std::nullopt, 0,
        0xFFFF);
  // Millimetre twins: reachable by name, never stored.
  for (const Length& l : lengths)
    t.textOnly(
        std::string(l.name) + "MM",
        [l](const TLabelItem& i) { return std::to_string(dotsToMM((i.*l.dots)())); },
        [l](TLabelItem& i, const std::string& v) {
          (i.*
           l.setDots)(static_cast<std::uint16_t>(mmToDots(store::parseIntegerText(v, 0, dotsToMM(0xFFFF)))));
        });
  // Status is offered as a set named by kPrintStateNames; the 32-bit value is narrowed to the
  // 8-bit status, so bits above bit 7 are dropped.
  t.set(
      "Status", Table::Getter<std::uint32_t>([](const TLabelItem& i) { return i.Status(); }),
      Table::Setter<std::uint32_t>([](TLabelItem& i, std::uint32_t v) { i.setStatus(static_cast<std::uint8_t>(v)); }),
      kPrintStateNames);
}

void addAlignment(Table& t) {
  t.enumeration(
      "Alignment", [](const TLabelItem& i) { return static_cast<int>(i.Alignment()); },
      [](TLabelItem& i, int v) { i.setAlignment(static_cast<TAlignment>(v)); }, kAlignmentNames);
}
void addFont(Table& t) {
  t.enumeration(
      "Font", [](const TLabelItem& i) { return static_cast<int>(i.Font()); },
      [](TLabelItem& i, int v) { i.setFont(static_cast<TFontSize>(v)); }, store::kFontSizeNames);
}
void addAngle(Table& t) {
  t.enumeration(
      "Angle", [](const TLabelItem& i) { return static_cast<int>(i.Angle()); },
      [](TLabelItem& i, int v) { i.setAngle(static_cast<TXAngle>(v)); }, kAngleNames);
}
void addStyle(Table& t) {  // Bold, Italic, DHeight
  t.boolean(
       "Bold", [](const TLabelItem& i) { return i.Bold(); }, [](TLabelItem& i, bool v) { i.setBold(v); }, std::nullopt)
      .boolean(
          "Italic", [](const TLabelItem& i) { return i.Italic(); }, [](TLabelItem& i, bool v) { i.setItalic(v); },
          std::nullopt)
      .boolean(
          "DHeight", [](const TLabelItem& i) { return i.DHeight(); }, [](TLabelItem& i, bool v) { i.setDHeight(v); },
          std::nullopt);
}
void addText(Table& t) {
  t.utf8Text(
      "AsString", [](const TLabelItem& i) { return i.AsString(); },
      [](TLabelItem& i, std::string v) { i.setAsString(std::move(v)); });
}

// addCommon always runs first, so every kind lists the four lengths, their millimetre twins and
// Status before its own properties.
Table tableOf(std::initializer_list<void (*)(Table&)> parts) {
  Table t;
  addCommon(t);
  for (auto part : parts) part(t);
  return t;
}

}  // namespace

// ---- TLabelItem --------------------------------------------------------------

TLabelItem::TLabelItem(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption)
    : text_(sampleText), owner_(Owner), name_(std::move(name)), defaultText_(std::move(sampleText)),
      caption_(std::move(caption)) {
  // text_ is declared before defaultText_, so its copy of sampleText is taken before the move
  // empties it; the bounds then match the default 120 x 30 at 0,0.
  recomputeBounds();
}

// At 90 or 270 degrees the extents swap: left 10, top 20, width 120, height 30 at xa090 gives the
// rectangle 10,20,40,140.
void TLabelItem::recomputeBounds() {
  const bool turned = angle_ == TXAngle::xa090 || angle_ == TXAngle::xa270;
  bounds_ = {left_, top_, left_ + (turned ? height_ : width_), top_ + (turned ? width_ : height_)};
}

// A geometry change under BeginUpdate skips both the recompute and the repaint, leaving them to
// the last EndUpdate; non-geometry changes still repaint at once, passing the current rectangle
// rather than nullptr.
void TLabelItem::changed(bool geometry) {
  if (geometry) {
    if (updateLock_ != 0) return;
    recomputeBounds();
  }
  if (owner_) owner_->invalidate(geometry ? nullptr : &bounds_);
}

// The positive check keeps an unmatched EndUpdate from driving the lock below zero; only the call
// that brings it to zero recomputes and repaints, even if nothing changed meanwhile.
void TLabelItem::EndUpdate() {
  if (updateLock_ > 0 && --updateLock_ == 0) changed(true);
}

// Goes around the virtual setWidth/setHeight, so the kinds that force a size can still store one
// directly; an unchanged size does nothing.
void TLabelItem::storeSize(std::uint16_t width, std::uint16_t height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  changed(true);
}

// The length check comes before the equality test, so an over-long value throws even when it
// equals the current text; the message uses the caption, or the name when the caption is empty.
void TLabelItem::setAsString(std::string value) {
  if (value.size() > MaxTextBytes())
    throw Exception::fromCatalog(Id::err_text_too_long, static_cast<long long>(value.size()),
                                 caption_.empty() ? name_ : caption_, static_cast<long long>(MaxTextBytes()));
  if (value == text_) return;
  text_ = std::move(value);
  changed(false);
}

// Values above kMaxItemLeft are dropped silently, without re-applying the width.
void TLabelItem::setLeft(std::uint16_t value) {
  if (value > kMaxItemLeft) return;
  if (value != left_) {
    left_ = value;
    changed(true);
  }
  // Calling the virtual setter with the current width is a no-op for plain kinds, because
  // storeSize sees the same size.
  setWidth(width_);  // kinds with a forced size keep it
}

// Top has no upper limit here; re-applying the height mirrors setLeft for kinds that force their
// size.
void TLabelItem::setTop(std::uint16_t value) {
  if (value != top_) {
    top_ = value;
    changed(true);
  }
  setHeight(height_);
}

void TLabelItem::setWidth(std::uint16_t value) { storeSize(value, height_); }
void TLabelItem::setHeight(std::uint16_t value) { storeSize(width_, value); }

// Shared compare-store-notify step; the geometry flag decides whether BoundsRect is recomputed.
template <class V>
void TLabelItem::assign(V& field, V value, bool geometry) {
  if (value == field) return;
  field = value;
  changed(geometry);
}

void TLabelItem::setStatus(TPrintLabelItemObjStatus value) { assign(status_, value, false); }
void TLabelItem::setBold(bool value) { assign(bold_, value, false); }
void TLabelItem::setItalic(bool value) { assign(italic_, value, false); }
void TLabelItem::setDHeight(bool value) { assign(dHeight_, value, false); }
void TLabelItem::setAlignment(TAlignment value) { assign(alignment_, value, false); }
// Angle counts as geometry because it decides whether width and height swap in BoundsRect.
void TLabelItem::setAngle(TXAngle value) { assign(angle_, value, true); }
void TLabelItem::setFont(TFontSize value) { assign(font_, value, false); }

// The rotation is read before any setter runs; at xa090 the rectangle 10,20,40,140 gives width 120
// and height 30. The lock turns the four setter calls into one recompute and repaint at EndUpdate,
// and the coordinates are narrowed to uint16.
void TLabelItem::setBoundsRect(const TRect& r) {
  const bool turned = angle_ == TXAngle::xa090 || angle_ == TXAngle::xa270;
  BeginUpdate();
  setLeft(static_cast<std::uint16_t>(r.Left));
  setTop(static_cast<std::uint16_t>(r.Top));
  setWidth(static_cast<std::uint16_t>(turned ? r.height() : r.width()));
  setHeight(static_cast<std::uint16_t>(turned ? r.width() : r.height()));
  EndUpdate();
}

// The virtual setters run, so kinds that force their size keep it over 120 x 30.
void TLabelItem::ResetDefaults() {
  setWidth(120);
  setHeight(30);
  setAsString(defaultText_);
}

// Left, Top, Width, Height as little-endian 16-bit values, in the same order ReadBinary reads
// them; the version is not used.
void TLabelItem::WriteBinary(MemoryStream& s, std::uint32_t) const {
  link::WriteLE16(s, left_, "Left");
  link::WriteLE16(s, top_, "Top");
  link::WriteLE16(s, width_, "Width");
  link::WriteLE16(s, height_, "Height");
}

// Neither changed nor the virtual setters run, so no repaint is requested from here; only the
// rectangle is refreshed.
void TLabelItem::ReadBinary(ByteReader& r, std::uint32_t) {
  // Taken as the scale keeps them, without the setters' limits.
  left_ = link::ReadLE16(r);
  top_ = link::ReadLE16(r);
  width_ = link::ReadLE16(r);
  height_ = link::ReadLE16(r);
  recomputeBounds();
}

// A byte at or above count throws, so an angle byte of 4 is refused with kAngleNames.size() equal
// to 4.
template <class E>
E TLabelItem::readEnum(ByteReader& r, std::size_t count, std::string_view field) {
  const std::uint8_t b = link::ReadByte(r);
  if (b >= count) raiseBadValue(field, b);
  return static_cast<E>(b);
}

// Records older than kVersionTextStyle carry no style bytes, so nothing is written for them.
void TLabelItem::writeStyle(MemoryStream& s, std::uint32_t version) const {
  if (version < kVersionTextStyle) return;
  link::WriteFlag(s, dHeight_);
  link::WriteFlag(s, bold_);
  link::WriteFlag(s, italic_);
}

// Reads the three flags in writeStyle's order and through the setters, so each change repaints.
void TLabelItem::readStyle(ByteReader& r, std::uint32_t version) {
  if (version < kVersionTextStyle) return;
  setDHeight(readBool(r, "DHeight"));
  setBold(readBool(r, "Bold"));
  setItalic(readBool(r, "Italic"));
}

// ---- TLabelItemT1 ------------------------------------------------------------

const Table& TLabelItemT1::properties() const {
  // T1 adds alignment, font, angle and the style flags, but no text.
  static const Table t = tableOf({addAlignment, addFont, addAngle, addStyle});
  return t;
}

// After the lengths: alignment, font, angle and status bytes, then the style flags only for new
// enough versions.
void TLabelItemT1::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, static_cast<int>(Alignment()));
  link::WriteByte(s, static_cast<int>(Font()));
  link::WriteByte(s, static_cast<int>(Angle()));
  link::WriteByte(s, Status());
  writeStyle(s, version);
}

// Alignment, font and angle are checked against their name tables; the status byte is taken as it
// is.
void TLabelItemT1::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  setAlignment(readEnum<TAlignment>(r, kAlignmentNames.size(), "Alignment"));
  setFont(readEnum<TFontSize>(r, store::kFontSizeNames.size(), "Font"));
  setAngle(readEnum<TXAngle>(r, kAngleNames.size(), "Angle"));
  setStatus(link::ReadByte(r));
  readStyle(r, version);
}

// ---- TLabelItemT2, T2Text, T8Text --------------------------------------------------

const Table& TLabelItemT2::properties() const {
  static const Table t = tableOf({addAlignment, addAngle, addStyle});
  return t;
}

// Same as T1 without the font byte.
void TLabelItemT2::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, static_cast<int>(Alignment()));
  link::WriteByte(s, static_cast<int>(Angle()));
  link::WriteByte(s, Status());
  writeStyle(s, version);
}

void TLabelItemT2::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  setAlignment(readEnum<TAlignment>(r, kAlignmentNames.size(), "Alignment"));
  setAngle(readEnum<TXAngle>(r, kAngleNames.size(), "Angle"));
  setStatus(link::ReadByte(r));
  readStyle(r, version);
}

// Font and text appear only in the table: the record is T2's, since both belong to the scale's
// text settings.
const Table& TLabelItemT2Text::properties() const {
  static const Table t = tableOf({addAlignment, addAngle, addStyle, addFont, addText});
  return t;
}

// The T2 record, then the font byte and the text as a long text tagged with the item name.
void TLabelItemT8Text::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItemT2::WriteBinary(s, version);
  link::WriteByte(s, static_cast<int>(Font()));
  link::WriteLongText(s, text_, Name());
}

// setAsString applies kMaxLongText, so a stored text longer than that throws while loading.
void TLabelItemT8Text::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItemT2::ReadBinary(r, version);
  setFont(readEnum<TFontSize>(r, store::kFontSizeNames.size(), "Font"));
  setAsString(link::ReadLongText(r));
}

// ---- TLabelItemT3 ------------------------------------------------------------

TLabelItemT3::TLabelItemT3(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption)
    : TLabelItem(Owner, std::move(name), std::move(sampleText), std::move(caption)) {
  // storeSize bypasses the virtual setters; the symbology follows the sample text's length.
  storeSize(200, 90);
  selectSymbology(text_.size());
}

const Table& TLabelItemT3::properties() const {
  static const Table t = tableOf({addAngle, addText});
  return t;
}

// The symbology is chosen before the base setter stores the text, even when the text is unchanged.
void TLabelItemT3::setAsString(std::string value) {
  selectSymbology(value.size());
  TLabelItem::setAsString(std::move(value));
}

// Worked cases: 13 characters give EAN13, 20 give Code128, and 7 keep whatever was chosen before.
void TLabelItemT3::selectSymbology(std::size_t length) {
  switch (length) {
    case 6: symbology_ = TBarcodeSymbology::UPCE; break;
    case 8: symbology_ = TBarcodeSymbology::EAN8; break;
    case 12: symbology_ = TBarcodeSymbology::UPCA; break;
    case 13: symbology_ = TBarcodeSymbology::EAN13; break;
    default:
      if (length >= 14) symbology_ = TBarcodeSymbology::Code128;
      break;  // other lengths keep the symbology
  }
}

void TLabelItemT3::ResetDefaults() {
  setWidth(200);
  setHeight(90);
  setAsString(DefaultText());
}

// Barcode records have no alignment, font or style: a zero byte, then angle and status.
void TLabelItemT3::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, 0);  // reserved
  link::WriteByte(s, static_cast<int>(Angle()));
  link::WriteByte(s, Status());
}

void TLabelItemT3::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  // The reserved byte is read and discarded to stay aligned with the record.
  link::ReadByte(r);
  setAngle(readEnum<TXAngle>(r, kAngleNames.size(), "Angle"));
  setStatus(link::ReadByte(r));
}

// ---- TLabelItemT4 ------------------------------------------------------------

const Table& TLabelItemT4::properties() const {
  // The only kind-specific property is LOGONO, accepting the whole int32 range.
  static const Table t = tableOf({[](Table& t) {
    t.integer(
        "LOGONO", [](const TLabelItem& i) { return static_cast<const TLabelItemT4&>(i).LOGONO(); },
        [](TLabelItem& i, std::int64_t v) { static_cast<TLabelItemT4&>(i).setLOGONO(static_cast<std::int32_t>(v)); },
        std::nullopt, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  }});
  return t;
}

void TLabelItemT4::setLOGONO(std::int32_t value) {
  if (value == logoNo_) return;
  logoNo_ = value;
  changed(false);
}

// LOGONO is written as 4 BCD bytes only from kVersionLogoNo on; older records end after the
// status.
void TLabelItemT4::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, Status());
  if (version >= kVersionLogoNo) link::WriteBCD(s, 4, logoNo_, "LOGONO");
}

// In older records LOGONO is absent and keeps its current value.
void TLabelItemT4::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  setStatus(link::ReadByte(r));
  if (version >= kVersionLogoNo) setLOGONO(static_cast<std::int32_t>(link::ReadBCD(r, 4)));
}

// ---- QR items ------------------------------------------------------------------

TLabelItemQR::TLabelItemQR(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption,
                           int symbolVersion)
    : TLabelItem(Owner, std::move(name), std::move(sampleText), std::move(caption)), symbolVersion_(symbolVersion) {
  // 100 dots holds a version 2 symbol, which symbolDots puts at (17 + 8 + 8) * 3 = 99 dots.
  storeSize(100, 100);
}

const Table& TLabelItemQR::properties() const {
  static const Table t = tableOf({addText});
  return t;
}

void TLabelItemQR::ResetDefaults() {
  setWidth(100);
  setHeight(100);
  setAsString(DefaultText());
}

// The type byte comes from the virtual WriteQRType, which is 0 for the plain QR kind.
void TLabelItemQR::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, WriteQRType());
  link::WriteByte(s, static_cast<int>(Angle()));
  link::WriteByte(s, Status());
}

// The type byte goes to the virtual ReadQRType, which the plain QR kind ignores.
void TLabelItemQR::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  ReadQRType(link::ReadByte(r));
  setAngle(readEnum<TXAngle>(r, kAngleNames.size(), "Angle"));
  setStatus(link::ReadByte(r));
}

// Size class 0 gives version 2, matching the 100 x 100 size set by the QR constructor, since
// classDots(0) is 100.
TLabelItemT5::TLabelItemT5(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption)
    : TLabelItemQR(Owner, std::move(name), std::move(sampleText), std::move(caption), classVersion(0)) {}

const Table& TLabelItemT5::properties() const {
  static const Table t = tableOf({addText, [](Table& t) {
    t.integer(
        "QRType", [](const TLabelItem& i) { return static_cast<const TLabelItemT5&>(i).QRType(); },
        [](TLabelItem& i, std::int64_t v) { static_cast<TLabelItemT5&>(i).setQRType(static_cast<std::uint8_t>(v)); },
        std::nullopt, 0, 0xFF);
    // QRSize is shown as text; its setter ignores the input, so the size can only change through
    // QRType.
    t.textOnly(
        "QRSize", [](const TLabelItem& i) { return std::to_string(static_cast<const TLabelItemT5&>(i).QRSize()); },
        [](TLabelItem&, const std::string&) {});
  }});
  return t;
}

// Only bits 0-1 pick the class: a value of 5 gives size 1, version 6 and 147 x 147 dots. A repaint
// comes only through storeSize, when the class changes the dots.
void TLabelItemT5::setQRType(std::uint8_t value) {
  if (value == qrType_) return;
  qrType_ = value;
  symbolVersion_ = classVersion(QRSize());
  storeSize(classDots(QRSize()), classDots(QRSize()));
}

// The requested value is ignored and the class size is stored; setLeft and setTop reach these too,
// so placing the item re-applies it.
void TLabelItemT5::setWidth(std::uint16_t) { storeSize(classDots(QRSize()), Height()); }
void TLabelItemT5::setHeight(std::uint16_t) { storeSize(Width(), classDots(QRSize())); }

TLabelItemT5Ex::TLabelItemT5Ex(TPrintLabelBasic* Owner, std::string name, std::string sampleText,
                               std::string caption)
    : TLabelItemQR(Owner, std::move(name), std::move(sampleText), std::move(caption), 14) {
  storeSize(kSize, kSize);
}

// Any requested size becomes kSize.
void TLabelItemT5Ex::setWidth(std::uint16_t) { storeSize(kSize, Height()); }
void TLabelItemT5Ex::setHeight(std::uint16_t) { storeSize(Width(), kSize); }

// The QR reset calls the virtual setters, which already store 240; storeSize then sets 160
// directly.
void TLabelItemT5Ex::ResetDefaults() {
  TLabelItemQR::ResetDefaults();
  storeSize(160, 160);  // the forced size applies on the next size change
}

// ---- TLabelItemT6 ------------------------------------------------------------

TLabelItemT6::TLabelItemT6(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption)
    : TLabelItem(Owner, std::move(name), std::move(sampleText), std::move(caption)) {}

const Table& TLabelItemT6::properties() const {
  static const Table t = tableOf({[](Table& t) {
    t.integer(
        "Border", [](const TLabelItem& i) { return static_cast<const TLabelItemT6&>(i).Border(); },
        [](TLabelItem& i, std::int64_t v) { static_cast<TLabelItemT6&>(i).setBorder(static_cast<std::uint8_t>(v)); },
        std::nullopt, 0, 0xFF);
    // Six names that let each Border bit, or both diagonal bits, be read and set as True/False
    // text.
    static constexpr std::pair<const char*, BorderBit> views[] = {
        {"DrawLeft", kDrawLeft}, {"DrawTop", kDrawTop}, {"DrawRight", kDrawRight}, {"DrawBottom", kDrawBottom},
        {"LeftTopRightBottom", kLeftTopRightBottom}, {"LeftBottomRightTop", kLeftBottomRightTop}};
    for (const auto& view : views) {
      const BorderBit bit = view.second;  // clang 14 captures no structured binding
      t.textOnly(
          view.first,
          [bit](const TLabelItem& i) { return static_cast<const TLabelItemT6&>(i).borderBit(bit) ? "True" : "False"; },
          [bit](TLabelItem& i, const std::string& v) {
            static_cast<TLabelItemT6&>(i).setBorderBit(bit, store::parseBooleanText(v));
          });
    }
  }});
  return t;
}

void TLabelItemT6::setBorder(std::uint8_t value) {
  if (value == border_) return;
  border_ = value;
  changed(false);
}

// Setting ORs the mask in and clearing masks it out: Border 15 with kDrawTop (8) cleared becomes
// 7.
void TLabelItemT6::setBorderBit(BorderBit mask, bool on) {
  setBorder(static_cast<std::uint8_t>(on ? border_ | mask : border_ & ~mask));
}

// Status, then the raw Border byte; reading takes both back unchecked.
void TLabelItemT6::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, Status());
  link::WriteByte(s, border_);
}

void TLabelItemT6::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  setStatus(link::ReadByte(r));
  setBorder(link::ReadByte(r));
}

// ---- TLabelItemT7 ------------------------------------------------------------

TLabelItemT7::TLabelItemT7(TPrintLabelBasic* Owner, std::string name, std::string sampleText, std::string caption)
    : TLabelItem(Owner, std::move(name), std::move(sampleText), std::move(caption)) {}

const Table& TLabelItemT7::properties() const {
  static const Table t = tableOf({addAngle, addFont, addStyle, addText, [](Table& t) {
    t.integer(
        "DrawLineStyle", [](const TLabelItem& i) { return static_cast<const TLabelItemT7&>(i).DrawLineStyle(); },
        [](TLabelItem& i, std::int64_t v) {
          static_cast<TLabelItemT7&>(i).setDrawLineStyle(static_cast<std::uint8_t>(v));
        },
        std::nullopt, 0, 0xFF);
    // Column c is published as ColumnWidth(c + 1), so the six columns are named ColumnWidth1 to
    // ColumnWidth6.
    for (std::size_t c = 0; c < kColumns; ++c)
      t.integer(
          "ColumnWidth" + std::to_string(c + 1),
          [c](const TLabelItem& i) { return static_cast<const TLabelItemT7&>(i).ColumnWidth(c); },
          [c](TLabelItem& i, std::int64_t v) {
            static_cast<TLabelItemT7&>(i).setColumnWidth(c, static_cast<std::int32_t>(v));
          },
          std::nullopt, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  }});
  return t;
}

void TLabelItemT7::setDrawLineStyle(std::uint8_t value) {
  if (value == lineStyle_) return;
  lineStyle_ = value;
  changed(false);
}

// at() throws for a column of 6 or more before anything is changed.
void TLabelItemT7::setColumnWidth(std::size_t column, std::int32_t value) {
  if (columns_.at(column) == value) return;
  columns_[column] = value;
  changed(false);
}

// The base reset sets 120 x 30 and the default text first; the table size 200 x 200 then replaces
// it.
void TLabelItemT7::ResetDefaults() {
  TLabelItem::ResetDefaults();
  setWidth(200);
  setHeight(200);
}

// Unlike writeStyle, the style flags here are written for every version, followed by the line
// style and six 16-bit column widths.
void TLabelItemT7::WriteBinary(MemoryStream& s, std::uint32_t version) const {
  TLabelItem::WriteBinary(s, version);
  link::WriteByte(s, Status());
  link::WriteByte(s, static_cast<int>(Angle()));
  link::WriteByte(s, static_cast<int>(Font()));
  link::WriteFlag(s, DHeight());
  link::WriteFlag(s, Bold());
  link::WriteFlag(s, Italic());
  link::WriteByte(s, lineStyle_);
  for (std::size_t c = 0; c < kColumns; ++c) link::WriteLE16(s, columns_[c], "ColumnWidth" + std::to_string(c + 1));
}

// Must mirror WriteBinary field for field; each 16-bit column value goes through setColumnWidth.
void TLabelItemT7::ReadBinary(ByteReader& r, std::uint32_t version) {
  TLabelItem::ReadBinary(r, version);
  setStatus(link::ReadByte(r));
  setAngle(readEnum<TXAngle>(r, kAngleNames.size(), "Angle"));
  setFont(readEnum<TFontSize>(r, store::kFontSizeNames.size(), "Font"));
  setDHeight(readBool(r, "DHeight"));
  setBold(readBool(r, "Bold"));
  setItalic(readBool(r, "Italic"));
  setDrawLineStyle(link::ReadByte(r));
  for (std::size_t c = 0; c < kColumns; ++c) setColumnWidth(c, link::ReadLE16(r));
}

}  // namespace steelyard::labels

/*
 * Encodes and decodes PLU records for the scale link from one table of fields in wire order. Each
 * entry gives its wire kind, the first protocol version that carries it, the PluRecord member it
 * maps and the limit it is checked against. encodePlu checks and writes each field the version
 * carries. decodePlu starts from defaults for fields older versions lack and reads the carried
 * fields in the same order, so the table order is the wire order both ways. checkPluLimits checks
 * every field, short text and barcode without writing anything.
 */
#include "core/content/plu_codec.h"

#include <string_view>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/field_limits.h"
#include "core/store/global_formats.h"

namespace steelyard::content {

namespace {

using link::ByteReader;
using link::MemoryStream;

// The wire layout of a field. encodeField and decodeField both switch on it, so a new kind needs a
// case in each.
enum class Kind {
  Bcd4,
  Le32,
  Byte,
  Le16,
  ShortText,
  LongText,
  RetailPrice,  // signed decimal of 4 bytes, retail price pattern
  CostPrice,    // signed decimal of 4 bytes, cost price pattern
  Reserved,     // an empty short text
  OriginText,   // AddrFont + short text
  FontText,     // font byte + short text
  FontVarText,  // font byte + short text before LongTexts, long text from it
  Barcodes,     // LE16 length, count byte, short texts
};

struct Field {
  Kind kind;
  std::uint32_t since = 0;                    // first protocol version that has the field; 0 = all
  std::int64_t PluRecord::*number = nullptr;  // the font for the font texts
  std::string PluRecord::*text = nullptr;
  link::Amount PluRecord::*amount = nullptr;
  const store::FieldLimit* limit = nullptr;      // of `number`
  const store::DecimalLimit* decimal = nullptr;  // of `amount`
  std::string_view textColumn = {};
  const store::TextLimit* shortText = nullptr;  // of `text`, typed: never more than the record carries

  // The column name put into limit errors: the number's limit, else the decimal's, else
  // textColumn.
  std::string_view column() const { return limit ? limit->column : decimal ? decimal->column : textColumn; }
};

using R = PluRecord;
namespace v = plu_version;
namespace L = store::limits;

// The PLU record, in wire order; every number and price with the limit of
// its field.
constexpr Field kFields[] = {
    {.kind = Kind::Bcd4, .number = &R::GRPNO, .limit = &L::GRPNO},
    {.kind = Kind::Bcd4, .number = &R::TXNO, .limit = &L::TXNO},
    {.kind = Kind::ShortText, .text = &R::BLCNO, .textColumn = "BLCNO", .shortText = &L::BLCNO},
    {.kind = Kind::Le32, .number = &R::STATUS, .limit = &L::STATUS},
    {.kind = Kind::Byte, .number = &R::MARK, .limit = &L::MARK},
    {.kind = Kind::Byte, .number = &R::WTUNIT, .limit = &L::WTUNIT},
    {.kind = Kind::RetailPrice, .amount = &R::SLPRC, .decimal = &L::SLPRC},
    {.kind = Kind::RetailPrice, .amount = &R::MAXSLPRC, .decimal = &L::MAXSLPRC},
    {.kind = Kind::CostPrice, .amount = &R::CSPRC, .decimal = &L::CSPRC},
    {.kind = Kind::RetailPrice, .amount = &R::VIPPRC, .decimal = &L::VIPPRC},
    {.kind = Kind::Byte, .number = &R::LFMT, .limit = &L::LFMT},
    {.kind = Kind::ShortText,
     .since = v::ItemCode,
     .text = &R::F1F2,
     .textColumn = "F1F2",
     .shortText = &L::F1F2},
    {.kind = Kind::ShortText,
     .since = v::ItemCode,
     .text = &R::ITEMCODE,
     .textColumn = "ITEMCODE",
     .shortText = &L::ITEMCODE},
    {.kind = Kind::Byte, .since = v::ItemCode, .number = &R::BCDTYP, .limit = &L::BCDTYP},
    {.kind = Kind::Byte, .number = &R::BCDFMT, .limit = &L::BCDFMT},
    {.kind = Kind::Bcd4, .since = v::FeatureCode, .number = &R::TAGNO, .limit = &L::TAGNO},
    {.kind = Kind::Le16, .number = &R::TARE, .limit = &L::TARE},
    {.kind = Kind::Le16, .number = &R::QTY, .limit = &L::QTY},
    {.kind = Kind::ShortText,
     .since = v::NetContent,
     .text = &R::NQTY,
     .textColumn = "NQTY",
     .shortText = &L::NQTY},
    {.kind = Kind::Le16, .number = &R::VDAY, .limit = &L::VDAY},
    {.kind = Kind::Le16, .number = &R::SDAY, .limit = &L::SDAY},
    {.kind = Kind::Le16, .number = &R::STIM, .limit = &L::STIM},
    {.kind = Kind::Le16, .number = &R::PDAY, .limit = &L::PDAY},
    {.kind = Kind::Le16, .number = &R::PTIM, .limit = &L::PTIM},
    {.kind = Kind::Reserved},
    {.kind = Kind::OriginText, .text = &R::ADDR, .textColumn = "ADDR", .shortText = &L::PLU_ADDR},
    {.kind = Kind::FontText,
     .number = &R::PLUFONT,
     .text = &R::PLUNAME,
     .limit = &L::PLUFONT,
     .shortText = &L::PLUNAME},
    {.kind = Kind::FontVarText,
     .number = &R::INGREFONT,
     .text = &R::INGRE,
     .limit = &L::INGREFONT,
     .textColumn = "INGRE"},
    {.kind = Kind::FontVarText,
     .number = &R::DSCFONT,
     .text = &R::DSC,
     .limit = &L::DSCFONT,
     .textColumn = "DSC"},
    {.kind = Kind::LongText, .since = v::Nutrition, .text = &R::CONTENT, .textColumn = "CONTENT"},
    {.kind = Kind::Barcodes, .since = v::BarcodeList, .textColumn = "XBAS_PLU_BCD"},
};

std::string_view pricePattern(const Field& f, const PluWireFormats& formats) {
  // Only CostPrice uses the cost pattern. Every RetailPrice field uses the retail one, for both
  // the check and the write.
  return f.kind == Kind::CostPrice ? formats.costPricePattern : formats.retailPricePattern;
}

// The number or price of a field checked against its limit (a field without
// one passes).
void checkField(const Field& f, const PluRecord& plu, const PluWireFormats& formats) {
  // A field without a limit or decimal pointer skips that check.
  if (f.limit) f.limit->check(plu.*f.number);
  if (f.decimal) f.decimal->check(plu.*f.amount, pricePattern(f, formats));
  // The long-text length check also applies to FontVarText when the version sends it as a short
  // text.
  if ((f.kind == Kind::LongText || f.kind == Kind::FontVarText) && (plu.*f.text).size() > link::kMaxLongText)
    throw Exception::fromCatalog(mainconsts::Id::err_long_text_too_long,
                                 static_cast<long long>((plu.*f.text).size()), std::string(f.textColumn));
}

// What a row gets for the fields an older scale does not send.
void absentFieldDefaults(PluRecord& plu) {
  // These run before decoding, so a version that carries F1F2, ITEMCODE and BCDTYP overwrites
  // them. PLUNO 123 from an older scale keeps ITEMCODE "123".
  plu.F1F2 = "21";
  plu.ITEMCODE = std::to_string(plu.PLUNO);
  plu.BCDTYP = static_cast<std::int64_t>(PluBarcodeType::Amount);
}

void encodeField(const Field& f, const PluRecord& plu, std::uint32_t version, const PluWireFormats& formats,
                 MemoryStream& s) {
  // Each field is checked before any of its bytes are written, so a value outside its limit raises
  // instead of reaching the stream.
  checkField(f, plu, formats);
  switch (f.kind) {
    case Kind::Bcd4: link::WriteBCD(s, 4, plu.*f.number, f.column()); break;
    case Kind::Le32: link::WriteLE32(s, plu.*f.number, f.column()); break;
    case Kind::Byte: link::WriteByte(s, plu.*f.number, f.column()); break;
    case Kind::Le16: link::WriteLE16(s, plu.*f.number, f.column()); break;
    case Kind::ShortText: link::WriteShortText(s, plu.*f.text); break;
    case Kind::LongText: link::WriteLongText(s, plu.*f.text, f.column()); break;
    case Kind::RetailPrice:
    case Kind::CostPrice:
      link::WriteSignedDecimal(pricePattern(f, formats), s, 4, plu.*f.amount, f.column());
      break;
    // A single zero byte, which decodeField reads back as an empty short text and discards.
    case Kind::Reserved: s.writeByte(0); break;
    // The font byte comes from the station's AddrFont setting, not from the record, and
    // decodeField drops it.
    case Kind::OriginText: link::WriteByteAndShortText(s, formats.addrFont, plu.*f.text); break;
    case Kind::FontText:
      link::WriteByte(s, plu.*f.number, f.column());
      link::WriteShortText(s, plu.*f.text);
      break;
    case Kind::FontVarText:
      link::WriteByte(s, plu.*f.number, f.column());
      // Versions before LongTexts carry these texts as short texts; decodeField makes the same
      // choice by version.
      if (version < v::LongTexts)
        link::WriteShortText(s, plu.*f.text);
      else
        link::WriteLongText(s, plu.*f.text, f.textColumn);
      break;
    case Kind::Barcodes: {
      const std::size_t lengthAt = s.position();
      // The list's length is known only after it is written, so two bytes are reserved here and
      // filled in below. The length counts from the count byte to the end of the last barcode,
      // without the two length bytes themselves.
      s.write("\0\0", 2);  // LE16 placeholder
      const std::size_t listAt = s.position();
      link::WriteByte(s, static_cast<std::int64_t>(plu.barcodes.size()), f.column());
      for (const std::string& bcd : plu.barcodes) link::WriteShortText(s, bcd);
      const std::size_t end = s.position();
      s.seek(lengthAt);
      link::WriteLE16(s, static_cast<std::int64_t>(end - listAt), f.column());
      // Seeking back to the end puts the next field after the list, not over it.
      s.seek(end);
      break;
    }
  }
}

void decodeField(const Field& f, PluRecord& plu, std::uint32_t version, ByteReader& r) {
  switch (f.kind) {
    case Kind::Bcd4: plu.*f.number = link::ReadBCD(r, 4); break;
    case Kind::Le32: plu.*f.number = link::ReadLE32(r); break;
    case Kind::Byte: plu.*f.number = link::ReadByte(r); break;
    case Kind::Le16: plu.*f.number = link::ReadLE16(r); break;
    case Kind::ShortText: plu.*f.text = link::ReadShortText(r); break;
    case Kind::LongText: plu.*f.text = link::ReadLongText(r); break;
    case Kind::RetailPrice:
    case Kind::CostPrice: plu.*f.amount = link::ReadSignedDecimal(r, 4); break;
    // The reserved field is read only to step past it.
    case Kind::Reserved: link::ReadShortText(r); break;
    case Kind::OriginText: plu.*f.text = link::ReadByteAndShortText(r).text; break;
    case Kind::FontText:
    case Kind::FontVarText: {
      auto t = (f.kind == Kind::FontVarText && version >= v::LongTexts) ? link::ReadByteAndLongText(r)
                                                                         : link::ReadByteAndShortText(r);
      plu.*f.number = t.byte;
      plu.*f.text = std::move(t.text);
      break;
    }
    case Kind::Barcodes: {
      link::ReadLE16(r);  // the list's length; the count says the same
      const int count = link::ReadByte(r);
      // Clearing first means the decoded list replaces whatever the record held.
      plu.barcodes.clear();
      // One count byte limits the list to 255 barcodes.
      plu.barcodes.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) plu.barcodes.push_back(link::ReadShortText(r));
      break;
    }
  }
}

}  // namespace

PluWireFormats pluWireFormats(const store::TXDBConfig& settings) {
  using F = store::GlobalFormats;
  // The price patterns come from the environment formats. AddrFont is narrowed to the byte that
  // OriginText writes.
  return {settings.Environment.Item(F::RetailPriceFormat), settings.Environment.Item(F::CostPriceFormat),
          static_cast<std::uint8_t>(settings.AddrFont.load())};
}

void checkPluLimits(const PluRecord& plu, const PluWireFormats& formats) {
  for (const Field& f : kFields) {
    checkField(f, plu, formats);
    // Short-text lengths are checked only here; encodeField checks numbers, prices and long texts.
    if (f.shortText) f.shortText->check(plu.*f.text);
  }
  // Each barcode is checked against the BARCODE text limit.
  for (const std::string& bcd : plu.barcodes) L::BARCODE.check(bcd);
}

void encodePlu(const PluRecord& plu, std::uint32_t version, const PluWireFormats& formats, MemoryStream& out) {
  // A field with since 0 is in every version. A later field is left out for older versions,
  // matching the skip in decodePlu.
  for (const Field& f : kFields)
    if (version >= f.since) encodeField(f, plu, version, formats, out);
}

PluRecord decodePlu(std::uint32_t recordNo, std::span<const std::uint8_t> body, std::uint32_t version) {
  PluRecord plu;
  // The PLU number comes from the record number, not from the body.
  plu.PLUNO = recordNo;
  absentFieldDefaults(plu);
  ByteReader r(body);
  for (const Field& f : kFields)
    if (version >= f.since) decodeField(f, plu, version, r);
  return plu;
}

}  // namespace steelyard::content

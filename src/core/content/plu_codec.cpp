#include "core/content/plu_codec.h"

#include <string_view>

#include "core/link/codec.h"
#include "core/store/global_formats.h"

namespace steelyard::content {

namespace {

using link::ByteReader;
using link::MemoryStream;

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
  std::string_view column;
  Kind kind;
  std::uint32_t since;  // first protocol version that has the field; 0 = all
  std::int64_t PluRecord::*number = nullptr;  // the font for the font texts
  std::string PluRecord::*text = nullptr;
  link::Amount PluRecord::*amount = nullptr;
};

using R = PluRecord;
namespace v = plu_version;

// The PLU record, in wire order.
constexpr Field kFields[] = {
    {"GRPNO", Kind::Bcd4, 0, &R::GRPNO},
    {"TXNO", Kind::Bcd4, 0, &R::TXNO},
    {"BLCNO", Kind::ShortText, 0, nullptr, &R::BLCNO},
    {"STATUS", Kind::Le32, 0, &R::STATUS},
    {"MARK", Kind::Byte, 0, &R::MARK},
    {"WTUNIT", Kind::Byte, 0, &R::WTUNIT},
    {"SLPRC", Kind::RetailPrice, 0, nullptr, nullptr, &R::SLPRC},
    {"MAXSLPRC", Kind::RetailPrice, 0, nullptr, nullptr, &R::MAXSLPRC},
    {"CSPRC", Kind::CostPrice, 0, nullptr, nullptr, &R::CSPRC},
    {"VIPPRC", Kind::RetailPrice, 0, nullptr, nullptr, &R::VIPPRC},
    {"LFMT", Kind::Byte, 0, &R::LFMT},
    {"F1F2", Kind::ShortText, v::ItemCode, nullptr, &R::F1F2},
    {"ITEMCODE", Kind::ShortText, v::ItemCode, nullptr, &R::ITEMCODE},
    {"BCDTYP", Kind::Byte, v::ItemCode, &R::BCDTYP},
    {"BCDFMT", Kind::Byte, 0, &R::BCDFMT},
    {"TAGNO", Kind::Bcd4, v::FeatureCode, &R::TAGNO},
    {"TARE", Kind::Le16, 0, &R::TARE},
    {"QTY", Kind::Le16, 0, &R::QTY},
    {"NQTY", Kind::ShortText, v::NetContent, nullptr, &R::NQTY},
    {"VDAY", Kind::Le16, 0, &R::VDAY},
    {"SDAY", Kind::Le16, 0, &R::SDAY},
    {"STIM", Kind::Le16, 0, &R::STIM},
    {"PDAY", Kind::Le16, 0, &R::PDAY},
    {"PTIM", Kind::Le16, 0, &R::PTIM},
    {"", Kind::Reserved, 0},
    {"ADDR", Kind::OriginText, 0, nullptr, &R::ADDR},
    {"PLUNAME", Kind::FontText, 0, &R::PLUFONT, &R::PLUNAME},
    {"INGRE", Kind::FontVarText, 0, &R::INGREFONT, &R::INGRE},
    {"DSC", Kind::FontVarText, 0, &R::DSCFONT, &R::DSC},
    {"CONTENT", Kind::LongText, v::Nutrition, nullptr, &R::CONTENT},
    {"XBAS_PLU_BCD", Kind::Barcodes, v::BarcodeList},
};

// What a row gets for the fields an older scale does not send.
void absentFieldDefaults(PluRecord& plu) {
  plu.F1F2 = "21";
  plu.ITEMCODE = std::to_string(plu.PLUNO);
  plu.BCDTYP = static_cast<std::int64_t>(PluBarcodeType::Amount);
}

std::string_view fontName(const Field& f) {
  // The font's own column, for the out-of-range message.
  if (f.number == &R::PLUFONT) return "PLUFONT";
  if (f.number == &R::INGREFONT) return "INGREFONT";
  return "DSCFONT";
}

void encodeField(const Field& f, const PluRecord& plu, std::uint32_t version, const PluWireFormats& formats,
                 MemoryStream& s) {
  switch (f.kind) {
    case Kind::Bcd4: link::WriteBCD(s, 4, plu.*f.number, f.column); break;
    case Kind::Le32: link::WriteLE32(s, plu.*f.number, f.column); break;
    case Kind::Byte: link::WriteByte(s, plu.*f.number, f.column); break;
    case Kind::Le16: link::WriteLE16(s, plu.*f.number, f.column); break;
    case Kind::ShortText: link::WriteShortText(s, plu.*f.text); break;
    case Kind::LongText: link::WriteLongText(s, plu.*f.text, f.column); break;
    case Kind::RetailPrice:
      link::WriteSignedDecimal(formats.retailPricePattern, s, 4, plu.*f.amount, f.column);
      break;
    case Kind::CostPrice: link::WriteSignedDecimal(formats.costPricePattern, s, 4, plu.*f.amount, f.column); break;
    case Kind::Reserved: s.writeByte(0); break;
    case Kind::OriginText: link::WriteByteAndShortText(s, formats.addrFont, plu.*f.text); break;
    case Kind::FontText:
      link::WriteByte(s, plu.*f.number, fontName(f));
      link::WriteShortText(s, plu.*f.text);
      break;
    case Kind::FontVarText:
      link::WriteByte(s, plu.*f.number, fontName(f));
      if (version < v::LongTexts)
        link::WriteShortText(s, plu.*f.text);
      else
        link::WriteLongText(s, plu.*f.text, f.column);
      break;
    case Kind::Barcodes: {
      const std::size_t lengthAt = s.position();
      s.write("\0\0", 2);  // LE16 placeholder
      const std::size_t listAt = s.position();
      link::WriteByte(s, static_cast<std::int64_t>(plu.barcodes.size()), f.column);
      for (const std::string& bcd : plu.barcodes) link::WriteShortText(s, bcd);
      const std::size_t end = s.position();
      s.seek(lengthAt);
      link::WriteLE16(s, static_cast<std::int64_t>(end - listAt), f.column);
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
      plu.barcodes.clear();
      plu.barcodes.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) plu.barcodes.push_back(link::ReadShortText(r));
      break;
    }
  }
}

}  // namespace

PluWireFormats pluWireFormats(const store::TXDBConfig& settings) {
  using F = store::GlobalFormats;
  return {settings.Environment.Item(F::RetailPriceFormat), settings.Environment.Item(F::CostPriceFormat),
          static_cast<std::uint8_t>(settings.AddrFont.load())};
}

void encodePlu(const PluRecord& plu, std::uint32_t version, const PluWireFormats& formats, MemoryStream& out) {
  for (const Field& f : kFields)
    if (version >= f.since) encodeField(f, plu, version, formats, out);
}

PluRecord decodePlu(std::uint32_t recordNo, std::span<const std::uint8_t> body, std::uint32_t version) {
  PluRecord plu;
  plu.PLUNO = recordNo;
  absentFieldDefaults(plu);
  ByteReader r(body);
  for (const Field& f : kFields)
    if (version >= f.since) decodeField(f, plu, version, r);
  return plu;
}

}  // namespace steelyard::content

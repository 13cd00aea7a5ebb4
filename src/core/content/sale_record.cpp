/*
 * Reads and writes the body of a file-48 sales record, field by field in one fixed order, and adds
 * the helpers the rest of the station uses around a transaction: its key, its stored time,
 * operator time input and captions. decodeSale reads the header, then a one-byte count of items
 * each read by readItem, then a one-byte count of payments each read by readPayment. encodeSale
 * writes the same fields in the same order, with zero bytes where the decoder skips, so an encoded
 * body decodes back to the same values. The feature code of each item is read or written only when
 * the protocol version is at least kFeatureCodeVersion, so both ends must be given the same
 * version.
 */
#include "core/content/sale_record.h"

#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "core/i18n/mainconsts.h"
#include "core/link/codec.h"

namespace steelyard::content {

namespace {

using link::Amount;
using link::ByteReader;
using link::MemoryStream;
using mainconsts::Id;

// Patterns for WriteSignedDecimal: two decimals for prices and amounts, three for quantities, as
// the header promises.
constexpr const char* kMoneyPattern = "0.00";
constexpr const char* kQuantityPattern = "0.000";

// Fills the gaps decodeSale skips, so every later field lands at the offset the decoder expects.
void zeros(MemoryStream& s, int n) {
  for (int i = 0; i < n; ++i) s.writeByte(0);
}

// The field order here must stay identical to the item loop in encodeSale; the four-byte feature
// code is read only for newer protocols and is otherwise set to 0.
void readItem(ByteReader& r, bool featureCode, SaleItem& item) {
  item.lineNo = link::ReadByte(r);
  item.status = link::ReadByte(r);
  item.pluNo = link::ReadBCD(r, 4);
  item.departmentNo = link::ReadBCD(r, 4);
  item.groupNo = link::ReadBCD(r, 4);
  item.unitPrice = link::ReadSignedDecimal(r, 4);
  item.quantity = link::ReadSignedDecimal(r, 4);
  item.netAmount = link::ReadSignedDecimal(r, 4);
  item.discount = link::ReadSignedDecimal(r, 4);
  item.salesNo = link::ReadBCD(r, 4);
  link::SkipBytes(r, 5);
  item.pluName = link::ReadShortText(r);
  item.barcode = link::ReadShortText(r);
  // Each reserved text is a length byte followed by that many bytes and is thrown away; encodeSale
  // writes three zero lengths, so a length of 0 skips nothing.
  for (int i = 0; i < 3; ++i) link::SkipBytes(r, link::ReadByte(r));  // reserved texts
  item.referenceCode = link::ReadShortText(r);
  item.featureCode = featureCode ? link::ReadBCD(r, 4) : 0;
}

// Same order as the payment loop in encodeSale.
void readPayment(ByteReader& r, SalePayment& pay) {
  pay.lineNo = link::ReadByte(r);
  pay.method = link::ReadByte(r);
  pay.amount = link::ReadSignedDecimal(r, 4);
  pay.number = link::ReadShortText(r);
  pay.serialNumber = link::ReadShortText(r);
  pay.balanceBefore = link::ReadSignedDecimal(r, 4);
  pay.balanceAfter = link::ReadSignedDecimal(r, 4);
}

// The captions of payment methods 1..23, in order.
constexpr std::array<Id, 23> kPaymentCaptions{
    Id::str_paymentcaption_cash,     Id::str_paymentcaption_gift,        Id::str_paymentcaption_prepaid,
    Id::str_paymentcaption_collect,  Id::str_paymentcaption_cashcoup,    Id::str_paymentcaption_cheque,
    Id::str_paymentcaption_unipay,   Id::str_paymentcaption_coupon,      Id::str_paymentcaption_tradcard,
    Id::str_paymentcaption_recharge, Id::str_paymentcaption_tavrinok,    Id::str_paymentcaption_rsv2,
    Id::str_paymentcaption_rsv3,     Id::str_paymentcaption_rsv4,        Id::str_paymentcaption_rsv5,
    Id::str_paymentcaption_rsv6,     Id::str_paymentcaption_rsv7,        Id::str_paymentcaption_rsv8,
    Id::str_paymentcaption_rsv9,     Id::str_paymentcaption_change,      Id::str_paymentcaption_paymoreless,
    Id::str_paymentcaption_automoreless, Id::str_paymentcaption_disamt};

}  // namespace

// Only types 1, 2 and 8 pass; decodeSale stops at any other type.
bool isStoredSaleType(int type) {
  return type == kSaleTypeSale || type == kSaleTypeReturn || type == kSaleTypeCancelled;
}

int saleSignFactor(int type) { return type == kSaleTypeReturn ? -1 : 1; }

// The serial number comes from the record number, not from the body; the first four body bytes are
// skipped.
bool decodeSale(std::uint32_t recordNo, std::span<const std::uint8_t> body, std::uint32_t protocolVersion,
                SaleRecord& sale) {
  ByteReader r(body);
  link::SkipBytes(r, 4);
  sale.serialNo = recordNo;
  sale.type = link::ReadByte(r);
  // Only the type has been read, so the other fields still hold whatever the reused record held
  // before and must not be used.
  if (!isStoredSaleType(sale.type)) return false;
  sale.when = link::ReadBCDDateTime(r);
  link::SkipBytes(r, 5);
  sale.stall = link::ReadShortText(r);
  sale.machineNo = link::ReadBCD(r, 4);
  sale.clerkNo = link::ReadBCD(r, 4);
  sale.aid = link::ReadBCD(r, 4);
  sale.gid = link::ReadBCD(r, 4);
  sale.invoiceNo = link::ReadBCD(r, 4);
  sale.gno = link::ReadByte(r);
  sale.memberNo = link::ReadShortText(r);
  sale.memberName = link::ReadShortText(r);
  link::SkipBytes(r, 2);
  const bool featureCode = protocolVersion >= kFeatureCodeVersion;
  // Resizing the reused vector keeps its earlier buffers; the count is one byte, so a sale carries
  // at most 255 items.
  sale.items.resize(link::ReadByte(r));
  for (SaleItem& item : sale.items) readItem(r, featureCode, item);
  link::SkipBytes(r, 2);
  sale.payments.resize(link::ReadByte(r));
  for (SalePayment& pay : sale.payments) readPayment(r, pay);
  return true;
}

// Mirrors decodeSale; the serial number is not written, since the decoder takes it from the record
// number.
void encodeSale(const SaleRecord& sale, std::uint32_t protocolVersion, MemoryStream& s) {
  zeros(s, 4);
  link::WriteByte(s, sale.type, "type");
  link::WriteBCDDateTime(s, sale.when, "time");
  zeros(s, 5);
  link::WriteShortText(s, sale.stall);
  link::WriteBCD(s, 4, sale.machineNo, "PID");
  link::WriteBCD(s, 4, sale.clerkNo, "CID");
  link::WriteBCD(s, 4, sale.aid, "AID");
  link::WriteBCD(s, 4, sale.gid, "GID");
  link::WriteBCD(s, 4, sale.invoiceNo, "INVNO");
  link::WriteByte(s, sale.gno, "GNO");
  link::WriteShortText(s, sale.memberNo);
  link::WriteShortText(s, sale.memberName);
  zeros(s, 2);
  link::WriteByte(s, static_cast<std::int64_t>(sale.items.size()), "items");
  for (const SaleItem& item : sale.items) {
    link::WriteByte(s, item.lineNo, "ID");
    link::WriteByte(s, item.status, "STATUS");
    link::WriteBCD(s, 4, item.pluNo, "PLUNO");
    link::WriteBCD(s, 4, item.departmentNo, "DPTNO");
    link::WriteBCD(s, 4, item.groupNo, "GRPNO");
    link::WriteSignedDecimal(kMoneyPattern, s, 4, item.unitPrice, "SLPRC");
    link::WriteSignedDecimal(kQuantityPattern, s, 4, item.quantity, "QTY");
    link::WriteSignedDecimal(kMoneyPattern, s, 4, item.netAmount, "NETAMT");
    link::WriteSignedDecimal(kMoneyPattern, s, 4, item.discount, "DISAMT");
    link::WriteBCD(s, 4, item.salesNo, "SALNO");
    zeros(s, 5);
    link::WriteShortText(s, item.pluName);
    link::WriteShortText(s, item.barcode);
    zeros(s, 3);  // three empty reserved texts
    link::WriteShortText(s, item.referenceCode);
    if (protocolVersion >= kFeatureCodeVersion) link::WriteBCD(s, 4, item.featureCode, "TAGNO");
  }
  zeros(s, 2);
  link::WriteByte(s, static_cast<std::int64_t>(sale.payments.size()), "payments");
  for (const SalePayment& pay : sale.payments) {
    link::WriteByte(s, pay.lineNo, "ID");
    link::WriteByte(s, pay.method, "PMID");
    link::WriteSignedDecimal(kMoneyPattern, s, 4, pay.amount, "PMAMT");
    link::WriteShortText(s, pay.number);
    link::WriteShortText(s, pay.serialNumber);
    link::WriteSignedDecimal(kMoneyPattern, s, 4, pay.balanceBefore, "BLCAMT_BFE");
    link::WriteSignedDecimal(kMoneyPattern, s, 4, pay.balanceAfter, "BLCAMT_AFT");
  }
}

// Year is padded to 4 digits and the other time parts to 2, so the middle part is always 14
// digits; machine and serial numbers are not padded.
std::string saleKey(std::int64_t machineNo, const link::DateTime& when, std::uint32_t serialNo) {
  return fmt::format("{}-{:04}{:02}{:02}{:02}{:02}{:02}-{}", machineNo, when.date.year, when.date.month,
                     when.date.day, when.time.hour, when.time.minute, when.time.second, serialNo);
}

std::string storedSaleTime(const link::DateTime& when) { return link::formatDateTime(when); }

// Takes exactly the two shapes with two-digit parts: a date with a one-digit month gives a
// 9-character text and fails the length check.
std::optional<link::DateTime> parseSaleTime(std::string_view text, bool endOfDay) {
  const auto digits = [&](std::size_t at, std::size_t n, auto& out) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + static_cast<unsigned>(text[i] - '0');
    }
    // The parsed number is cast to the type of the field it fills (year, month and so on).
    out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    return true;
  };
  link::DateTime t;
  // The length is checked first so that every text index below stays in range.
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  if (!digits(0, 4, t.date.year) || text[4] != '-' || !digits(5, 2, t.date.month) || text[7] != '-' ||
      !digits(8, 2, t.date.day))
    return std::nullopt;
  // With a date alone, the time keeps its default unless endOfDay sets the last second.
  if (text.size() == 19) {
    if (text[10] != ' ' || !digits(11, 2, t.time.hour) || text[13] != ':' || !digits(14, 2, t.time.minute) ||
        text[16] != ':' || !digits(17, 2, t.time.second))
      return std::nullopt;
  } else if (endOfDay) {
    t.time = {23, 59, 59};
  }
  // Catches digit-valid texts that name no real time, such as a month of 13 or a day past the
  // month's end.
  if (!t.valid()) return std::nullopt;
  return t;
}

std::string saleTypeCaption(int type) {
  switch (type) {
    case kSaleTypeSale: return std::string(mainconsts::text(Id::str_valuecaption_poshead_sign_sale));
    case kSaleTypeReturn: return std::string(mainconsts::text(Id::str_valuecaption_poshead_sign_saleback));
    case kSaleTypeCancelled: return std::string(mainconsts::text(Id::str_valuecaption_poshead_sign_cancel));
    default: return std::to_string(type);
  }
}

// Only bit 0 decides the caption; the weighed bit and other bits are ignored.
std::string_view lineStatusCaption(int status) {
  return mainconsts::text((status & kLineDeleted) ? Id::str_displaylabel_posdetail_status_del
                                                  : Id::str_displaylabel_posdetail_status_nor);
}

// Method n maps to entry n-1, so method 20 gives the change caption; 0 or anything above 23 gives
// an empty view.
std::string_view paymentCaption(int method) {
  if (method < 1 || method > static_cast<int>(kPaymentCaptions.size())) return {};
  return mainconsts::text(kPaymentCaptions[static_cast<std::size_t>(method - 1)]);
}

}  // namespace steelyard::content

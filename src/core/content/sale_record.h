#pragma once
// The sales record of file 48: one completed transaction (sale, return or
// cancellation) with its items and payments, numbered by its serial number.
//
// A plain value and its codec: decodeSale reads a record body exactly as
// the scale sent it (no sign applied, no database), encodeSale writes one
// (tests, benchmarks, the simulator). Decoding raises the link's read or
// conversion error for a body that is cut short or carries bad digits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/amount.h"
#include "core/link/memory_stream.h"
#include "core/link/timestamp.h"

namespace steelyard::content {

// Transaction types the station stores; any other type is ignored.
enum SaleType : int { kSaleTypeSale = 1, kSaleTypeReturn = 2, kSaleTypeCancelled = 8 };
bool isStoredSaleType(int type);
// +1 for sales and cancellations, -1 for returns: the factor of quantities
// and amounts as stored.
int saleSignFactor(int type);

// Line status bits.
inline constexpr int kLineDeleted = 1;  // bit 0
inline constexpr int kLineWeighed = 2;  // bit 1: its quantity is a weight

// Items carry the feature code from this protocol version on.
inline constexpr std::uint32_t kFeatureCodeVersion = 20130306;

struct SaleItem {
  int lineNo = 0;
  int status = 0;
  std::int64_t pluNo = 0;
  std::int64_t departmentNo = 0;
  std::int64_t groupNo = 0;
  link::Amount unitPrice;
  link::Amount quantity;
  link::Amount netAmount;  // before the discount
  link::Amount discount;
  std::int64_t salesNo = 0;
  std::string pluName;
  std::string barcode;
  std::string referenceCode;
  std::int64_t featureCode = 0;  // 0 from scales older than kFeatureCodeVersion
};

struct SalePayment {
  int lineNo = 0;
  int method = 0;
  link::Amount amount;
  std::string number;        // card or voucher number
  std::string serialNumber;  // the payment's own serial number
  link::Amount balanceBefore;
  link::Amount balanceAfter;
};

struct SaleRecord {
  std::uint32_t serialNo = 0;  // the record number
  int type = 0;
  link::DateTime when;
  std::string stall;
  std::int64_t machineNo = 0;
  std::int64_t clerkNo = 0;
  std::int64_t aid = 0;  // header fields the scale defines; stored as sent
  std::int64_t gid = 0;
  std::int64_t invoiceNo = 0;
  int gno = 0;
  std::string memberNo;
  std::string memberName;
  std::vector<SaleItem> items;
  std::vector<SalePayment> payments;
};

// Decodes the body of record `recordNo` into `sale`, reusing its buffers.
// Returns false, having read only the type, for a type that is not stored.
bool decodeSale(std::uint32_t recordNo, std::span<const std::uint8_t> body, std::uint32_t protocolVersion,
                SaleRecord& sale);

// Appends the body of `sale` to `body`: prices and amounts with two
// decimals, quantities with three.
void encodeSale(const SaleRecord& sale, std::uint32_t protocolVersion, link::MemoryStream& body);

// The transaction key "machine-YYYYMMDDHHNNSS-serial" (3-20160501083015-1207).
std::string saleKey(std::int64_t machineNo, const link::DateTime& when, std::uint32_t serialNo);
// POS_HEAD.DAT: "YYYY-MM-DD HH:NN:SS", ordered as text like the times it holds.
std::string storedSaleTime(const link::DateTime& when);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:NN:SS" (an operator's input); a date alone
// is the start of that day, or its last second with endOfDay. Nullopt for
// any other text or a time that does not exist.
std::optional<link::DateTime> parseSaleTime(std::string_view text, bool endOfDay = false);

// Captions: type (other values as their number), line status, payment
// method (other values empty).
std::string saleTypeCaption(int type);
std::string_view lineStatusCaption(int status);
std::string_view paymentCaption(int method);

}  // namespace steelyard::content

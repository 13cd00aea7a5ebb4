#pragma once
// Sales transactions for tests: a small sale built in code, file images of
// file 48 made with the station's own encoder, and a database with the
// POS tables filled through the station's writer.
#include <cstdint>
#include <span>
#include <vector>

#include "core/content/sale_record.h"
#include "core/content/sale_writer.h"
#include "core/link/codec.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content::testing {

using link::Amount;

inline Amount money(std::int64_t cents) { return Amount::fromUnits(cents * 100); }

inline SaleItem item(int line, std::int64_t plu, Amount price, Amount qty, Amount net, bool weighed = false) {
  SaleItem i;
  i.lineNo = line;
  i.status = weighed ? kLineWeighed : 0;
  i.pluNo = plu;
  i.departmentNo = 1;
  i.groupNo = 2;
  i.unitPrice = price;
  i.quantity = qty;
  i.netAmount = net;
  i.salesNo = 100 + line;
  i.pluName = "PLU " + std::to_string(plu);
  i.barcode = "2" + std::to_string(plu);
  i.referenceCode = "R" + std::to_string(plu);
  i.featureCode = 7;
  return i;
}

inline SalePayment payment(int line, int method, Amount amount) {
  SalePayment p;
  p.lineNo = line;
  p.method = method;
  p.amount = amount;
  p.number = "N" + std::to_string(line);
  p.serialNumber = "S" + std::to_string(line);
  p.balanceBefore = money(5000);
  p.balanceAfter = money(3800);
  return p;
}

// A sale of machine 3, clerk 4, at the given time.
inline SaleRecord sale(std::uint32_t serial, link::DateTime when, int type = kSaleTypeSale) {
  SaleRecord s;
  s.serialNo = serial;
  s.type = type;
  s.when = when;
  s.stall = "A1";
  s.machineNo = 3;
  s.clerkNo = 4;
  s.aid = 5;
  s.gid = 6;
  s.invoiceNo = 240000 + serial;
  s.gno = 9;
  s.memberNo = "M1";
  s.memberName = "王芳";
  return s;
}

inline std::vector<std::uint8_t> body(const SaleRecord& s, std::uint32_t version = 20160909) {
  link::MemoryStream b;
  encodeSale(s, version, b);
  return b.release();
}

// A file image of the sales, each under its serial number.
inline std::vector<std::uint8_t> salesImage(std::span<const SaleRecord> sales, std::uint32_t version = 20160909) {
  link::MemoryStream image;
  for (const SaleRecord& s : sales) link::WriteRecordImage(image, s.serialNo, body(s, version));
  return image.release();
}

// Stores the sales in one transaction.
inline void storeSales(store::Connection& c, std::span<const SaleRecord> sales) {
  store::TransactionGuard t(c);
  SaleWriter writer(c);
  for (const SaleRecord& s : sales) writer.store(s);
  t.commit();
}

}  // namespace steelyard::content::testing

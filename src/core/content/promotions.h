#pragma once
// Promotions: the PLU promotions (MMXTYP 0) of XBAS_PLU_MMX and their scale
// file 80, one record per PLU (record number = PLUNO) that carries all the
// PLU's promotions in row order.
//
// The record body is a count byte and 23 bytes per promotion; the field list
// is one table in promotions.cpp. Money travels fixed-point: a rate or a
// price wider than its field (store/field_limits.h: 99.99 and 999999.99)
// raises the field's refusal, when posted as when sent; never goes out cut. More than 255 promotions for one
// PLU are refused the same way (the count is one byte).
//
// The row rules are those of the settings page and the command line alike:
// a row without a PLU number is deleted instead of written; a discount must
// be 1 to 99 percent and a price at least 1 (each as a whole number), else
// "商品促销扣率或促销单价错误。" and nothing is written; dates and times
// must parse, so a row that would stop every later download is never stored.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/amount.h"
#include "core/link/memory_stream.h"
#include "core/link/timestamp.h"
#include "core/store/connection.h"

namespace steelyard::content {

// SUBTYPE: what a promotion changes (any value but 0 counts as a price).
enum class PromotionKind : std::int64_t { DiscountRate = 0, Price = 1 };

struct PromotionEntry {
  std::int64_t SUBTYPE = 0;
  link::Amount DISCRAT;  // percent
  link::Amount MMXPRC;   // promotional unit price
  // BDAT, EDAT, BTIME, ETIME (ETIME is an errno macro, so no column names here)
  link::Date BeginDate, EndDate;
  link::TimeOfDay BeginTime, EndTime;
  bool operator==(const PromotionEntry&) const = default;
};

struct PromotionRecord {
  std::int64_t PLUNO = 0;
  std::vector<PromotionEntry> entries;
  bool operator==(const PromotionRecord&) const = default;
};

inline constexpr std::size_t kPromotionEntrySize = 23;

// Appends the body at the stream's position.
void encodePromotion(const PromotionRecord& record, link::MemoryStream& out);
// Reads a body; rates and prices keep the decimal places their flag byte
// states. A body shorter than its count says raises the stream read error.
PromotionRecord decodePromotion(std::uint32_t recordNo, std::span<const std::uint8_t> body);

// The column texts: "YYYY-MM-DD" and "HH:NN:SS" (one-digit parts and a
// time without seconds are taken too). Raise the date or time conversion
// error naming the text.
link::Date parsePromotionDate(std::string_view text);
link::TimeOfDay parsePromotionTime(std::string_view text);

// The rule every posted row passes (see above).
bool promotionIsValid(std::int64_t subtype, link::Amount discountRate, link::Amount price);

// One row of XBAS_PLU_MMX as the page and the command line edit it.
struct PromotionRow {
  std::int64_t rowId = 0;  // ROWID; 0 for a row not written yet
  std::int64_t PLUNO = 0;  // 0: none (the row is deleted when posted)
  std::int64_t MMXTYP = 0;
  std::int64_t SUBTYPE = 0;
  link::Amount DISCRAT, MMXPRC;
  std::string BeginDate, EndDate;  // BDAT, EDAT: "YYYY-MM-DD"
  std::string BeginTime, EndTime;  // BTIME, ETIME: "HH:NN:SS"
  bool operator==(const PromotionRow&) const = default;
};

// The rules above for a row with a PLU number; raises the first it breaks.
void checkPromotionRow(const PromotionRow& row);
// Checks the row as above, then puts its dates and times in the one form
// they are stored in, "YYYY-MM-DD" and "HH:NN:SS", whatever was typed
// ("2026-1-1", "9:5").
void normalizePromotionRow(PromotionRow& row);

// A new row: discount 0 from `today` to `today`, 00:00:00 to 23:59:59.
PromotionRow newPromotionRow(std::int64_t pluNo, const link::Date& today);

// Every row in ROWID order; with pluNo, only that PLU's.
std::vector<PromotionRow> listPromotions(store::Connection& c, std::optional<std::int64_t> pluNo = {});

enum class PromotionPost { Written, Deleted };
// Writes the row in its own transaction (insert when rowId is 0, setting
// rowId; else update) or, without a PLU number, deletes it; the row is
// normalized first (normalizePromotionRow). Raises the rule's error, or
// err_plu_not_found for a PLU the station does not hold, before anything is
// written.
PromotionPost postPromotion(store::Connection& c, PromotionRow& row);
// Deletes one row; false when there was none.
bool deletePromotion(store::Connection& c, std::int64_t rowId);

}  // namespace steelyard::content

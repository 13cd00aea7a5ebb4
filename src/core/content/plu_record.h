#pragma once
// One PLU as the station holds it: a row of XBAS_PLU_MAIN with its extra
// barcodes (XBAS_PLU_BCD). A plain value; the codec turns it into the scale's
// record and back, plu_table reads and writes it. Members carry the column
// names. A NULL column is held as 0 or as an empty text.
#include <cstdint>
#include <string>
#include <vector>

#include "core/link/amount.h"

namespace steelyard::content {

// STATUS bits (bits 0 and 1 have no named meaning and travel as they are).
namespace plu_status {
inline constexpr std::int64_t PrintSaleDate = 0x004;
inline constexpr std::int64_t PrintSaleTime = 0x008;
inline constexpr std::int64_t PrintShelfLifeDate = 0x010;
inline constexpr std::int64_t PrintPackDate = 0x020;
inline constexpr std::int64_t PrintPackTime = 0x040;
inline constexpr std::int64_t OpenPrice = 0x080;
inline constexpr std::int64_t DiscountAllowed = 0x100;
inline constexpr std::int64_t SaleBlocked = 0x200;
inline constexpr std::int64_t PriceLimit = 0x400;
}  // namespace plu_status

// MARK: the kind of article.
enum class PluMark : std::uint8_t { Weight = 0, NonWeight = 1, ByCount = 2 };
// BCDTYP: what the printed barcode carries.
enum class PluBarcodeType : std::uint8_t { Weight = 0, Quantity = 1, Amount = 2 };

struct PluRecord {
  std::int64_t PLUNO = 0;
  std::string ITEMCODE;
  std::string BLCNO;
  std::int64_t GRPNO = 0;
  std::int64_t TXNO = 0;
  std::string F1F2;
  std::int64_t STATUS = 0;
  std::int64_t MARK = 0;
  std::int64_t WTUNIT = 0;   // store::TWeightUnit ordinal
  link::Amount SLPRC;
  link::Amount MAXSLPRC;
  link::Amount CSPRC;
  link::Amount VIPPRC;
  std::int64_t LFMT = 0;
  std::int64_t BCDFMT = 0;   // store::TBarcodeFormat ordinal
  std::int64_t BCDTYP = 0;
  std::int64_t TAGNO = 0;
  std::int64_t TARE = 0;
  std::int64_t QTY = 0;
  std::string NQTY;
  std::int64_t VDAY = 0;
  std::int64_t SDAY = 0;
  std::int64_t STIM = 0;
  std::int64_t PDAY = 0;
  std::int64_t PTIM = 0;
  std::string ADDR;
  std::string PLUNAME;
  std::int64_t PLUFONT = 0;  // store::TFontSize ordinal, as the two below
  std::string INGRE;
  std::int64_t INGREFONT = 0;
  std::string DSC;
  std::int64_t DSCFONT = 0;
  std::string CONTENT;
  // Kept by the station, not part of the scale's record.
  std::int64_t TRACESOURCE = 0;
  std::int64_t TRCGRP = 0;
  std::int64_t RVER = 0;
  // XBAS_PLU_BCD rows, ascending.
  std::vector<std::string> barcodes;

  bool operator==(const PluRecord&) const = default;
};

}  // namespace steelyard::content

/*
 * Builds the record a new PLU starts with from the station settings: the weight unit, F1 then F2,
 * quantity, label and barcode formats and the three fonts are copied in, STATUS gets the
 * sale-date, sale-time and discount bits plus whichever date bits the settings enable.
 */
#include "core/content/plu_defaults.h"

namespace steelyard::content {

PluRecord newPluRecord(const store::TXDBConfig& settings) {
  PluRecord plu;
  plu.WTUNIT = static_cast<std::int64_t>(settings.WTUnit.load());
  plu.F1F2 = {settings.F1.load(), settings.F2.load()};
  plu.QTY = settings.Qty.load();
  plu.LFMT = settings.LFMT.load();
  plu.BCDFMT = static_cast<std::int64_t>(settings.BCDFmt.load());
  plu.STATUS = plu_status::PrintSaleDate | plu_status::PrintSaleTime | plu_status::DiscountAllowed;
  if (settings.DefaultPrintVDate) plu.STATUS |= plu_status::PrintShelfLifeDate;
  if (settings.DefaultPrintPDate) plu.STATUS |= plu_status::PrintPackDate;
  if (settings.DefaultPrintPTime) plu.STATUS |= plu_status::PrintPackTime;
  // A non-zero BCDTYPForWeight picks Amount and zero picks Weight.
  plu.BCDTYP = static_cast<std::int64_t>(settings.BCDTYPForWeight != 0 ? PluBarcodeType::Amount
                                                                        : PluBarcodeType::Weight);
  plu.PLUFONT = static_cast<std::int64_t>(settings.PluNameFont.load());
  plu.INGREFONT = static_cast<std::int64_t>(settings.IngreFont.load());
  plu.DSCFONT = static_cast<std::int64_t>(settings.DscFont.load());
  return plu;
}

}  // namespace steelyard::content

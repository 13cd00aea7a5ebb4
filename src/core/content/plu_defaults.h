#pragma once
// The values a new PLU starts with, taken from the settings: one place for
// the grid's append, the command line's add and the import.
#include "core/content/plu_record.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {

// Numbers and prices 0; WTUNIT, F1F2 (F1 then F2), QTY, LFMT, BCDFMT and the
// three fonts from the settings; STATUS 268 (sale date, sale time, discounts)
// plus the shelf-life date, pack date and pack time bits the settings turn
// on; BCDTYP 2 (amount) when BCDTYPForWeight is non-zero, else 0. PLUNO and
// the texts start empty.
PluRecord newPluRecord(const store::TXDBConfig& settings);

}  // namespace steelyard::content

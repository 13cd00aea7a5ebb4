#pragma once
// The PLU export: the PLU list (every PLU ordered by PLUNO) written with the
// grid's headings as column names, in the list's field order: GRPNO, PLUNO,
// MARK, ITEMCODE, PLUNAME, BLCNO, F1F2, SLPRC, MAXSLPRC, VIPPRC, CSPRC,
// WTUNIT, LFMT, BCDFMT, BCDTYP, TAGNO, ADDR, TXNO, TARE, QTY, VDAY, SDAY,
// STIM, PDAY, PTIM, INGRE, DSC, PLUFONT, INGREFONT, DSCFONT, the nine IS_
// columns of the STATUS bits (0 or 1) and NQTY. Values are written as
// stored (coded columns as their numbers). CSV follows TXCSVExporterPLU: the
// header row on, the system code page, a line break inside a value as ";".
// The file replaces any file of that name only when the export completes.
#include <cstddef>
#include <string>
#include <vector>

#include "core/exchange/exchange_progress.h"
#include "core/exchange/table_export.h"
#include "core/store/connection.h"

namespace steelyard::exchange {

// The exported columns with their headings in the current language.
std::vector<Column> pluExportColumns();

// Writes the file; returns the number of PLUs written. `progress` hears of
// every PLU; stopping it keeps no file (an existing one stays as it was).
std::size_t ExportPLUList(store::Connection& c, const std::string& fileName, ExportFormat format,
                          const ExchangeProgress& progress = {});

}  // namespace steelyard::exchange

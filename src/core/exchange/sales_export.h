#pragma once
// The sales exports and the XML import of transactions.
//  - A summary (by scale, by clerk, by PLU) goes through the writers the PLU
//    export uses: CSV without a header row in the system code page, the
//    Access-compatible "dataroot" XML or the Excel 2003 XML "Workbook"; the
//    columns are the report's shown columns under their titles, the values
//    the unformatted database values.
//  - The journal is one UTF-8 document "tran_items" of "tran_item"s with
//    their "detail_items" and "pay_items" (empty values left out).
//  - The import reads such documents back, file after file, one database
//    transaction per file, each in the encoding it declares; a file that is
//    not well-formed XML, or holds a key, number or time its column cannot
//    take, stops the import with an error naming it (and the transaction
//    and field), nothing of it kept and earlier files staying committed.
//    The parser resolves no external entity.
// Files are written beside the target and renamed into place when complete.
#include <cstddef>
#include <string>
#include <vector>

#include "core/exchange/exchange_progress.h"
#include "core/exchange/sales_queries.h"
#include "core/exchange/table_export.h"

namespace steelyard::exchange {

// The progress hooks stop the work with err_sales_cancelled: an export then
// writes no file, an import keeps the files it had committed and nothing of
// the current one.

// Returns the number of rows written.
std::size_t exportSalesSummary(store::Connection& c, SalesReport report, const SalesFilter& filter,
                               const std::string& fileName, ExportFormat format);
// Returns the number of transactions written.
std::size_t exportSalesJournal(store::Connection& c, const SalesFilter& filter, const std::string& fileName,
                               const ExchangeProgress& progress = {});
// Returns the number of transactions imported.
std::size_t importSalesXml(store::Connection& c, const std::vector<std::string>& fileNames,
                           const ExchangeProgress& progress = {});

}  // namespace steelyard::exchange

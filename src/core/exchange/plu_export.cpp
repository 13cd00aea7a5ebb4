/*
 * Exports the PLU table in PLUNO order to CSV or Excel XML. kFields fixes the columns in order,
 * and each entry yields both a select expression for listQuery and a heading for pluExportColumns,
 * so the query and the writer's columns match position by position. ExportPLUList streams the
 * query rows into a table writer over an ExportFile. It commits only after the last row and
 * reports progress before each row.
 */
#include "core/exchange/plu_export.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include <iterator>
#include <memory>

#include "core/content/plu_record.h"
#include "core/exchange/export_file.h"
#include "core/i18n/mainconsts.h"

namespace steelyard::exchange {

namespace {

using mainconsts::Id;

// Short names that keep the field table below compact.
constexpr ColumnKind N = ColumnKind::Number;
constexpr ColumnKind T = ColumnKind::Text;

// A column of the list query: a column of XBAS_PLU_MAIN, or a STATUS bit
// as 0 or 1.
struct ExportField {
  constexpr ExportField(const char* column, Id heading, ColumnKind kind)
      : column(column), heading(heading), kind(kind) {}
  // A status field reads as 0 or 1; for example, bit 4 gives the expression "(STATUS & 4) <> 0".
  constexpr ExportField(std::int64_t statusBit, Id heading)
      : statusBit(statusBit), heading(heading), kind(N) {}
  std::string sql() const { return column ? column : fmt::format("(STATUS & {}) <> 0", statusBit); }

  const char* column = nullptr;
  std::int64_t statusBit = 0;
  Id heading;
  ColumnKind kind;
};

namespace status = content::plu_status;

const ExportField kFields[] = {
    {"GRPNO", Id::str_displaylabel_plu_GRPNO, N},
    {"PLUNO", Id::str_displaylabel_pluno, N},
    {"MARK", Id::str_displaylabel_plu_MARK, N},
    {"ITEMCODE", Id::str_displaylabel_plu_ITEMCODE, T},
    {"PLUNAME", Id::str_displaylabel_plu_PLUNAME, T},
    {"BLCNO", Id::str_displaylabel_plu_BLCNO, T},
    {"F1F2", Id::str_displaylabel_plu_F1F2, T},
    {"SLPRC", Id::str_displaylabel_plu_SLPRC, N},
    {"MAXSLPRC", Id::str_displaylabel_plu_MAXSLPRC, N},
    {"VIPPRC", Id::str_displaylabel_plu_VIPPRC, N},
    {"CSPRC", Id::str_displaylabel_plu_CSPRC, N},
    {"WTUNIT", Id::str_displaylabel_plu_WTUNIT, N},
    {"LFMT", Id::str_displaylabel_plu_LFMT, N},
    {"BCDFMT", Id::str_displaylabel_plu_BCDFMT, N},
    {"BCDTYP", Id::str_displaylabel_plu_BCDTYP, N},
    {"TAGNO", Id::str_displaylabel_plu_TAGNO, N},
    {"ADDR", Id::str_displaylabel_plu_ADDR, T},
    {"TXNO", Id::str_displaylabel_plu_TXNO, N},
    {"TARE", Id::str_displaylabel_plu_TARE, N},
    {"QTY", Id::str_displaylabel_plu_QTY, N},
    {"VDAY", Id::str_displaylabel_plu_VDAY, N},
    {"SDAY", Id::str_displaylabel_plu_SDAY, N},
    {"STIM", Id::str_displaylabel_plu_STIM, N},
    {"PDAY", Id::str_displaylabel_plu_PDAY, N},
    {"PTIM", Id::str_displaylabel_plu_PTIM, N},
    {"INGRE", Id::str_displaylabel_plu_INGRE, T},
    {"DSC", Id::str_displaylabel_plu_DSC, T},
    {"PLUFONT", Id::str_displaylabel_plu_PLUFONT, N},
    {"INGREFONT", Id::str_displaylabel_plu_INGREFONT, N},
    {"DSCFONT", Id::str_displaylabel_plu_DSCFONT, N},
    {status::PrintSaleDate, Id::str_displaylabel_print_sday},       // IS_PRINT_SALEDAT
    {status::PrintSaleTime, Id::str_displaylabel_print_stim},       // IS_PRINT_SALETIM
    {status::PrintShelfLifeDate, Id::str_displaylabel_print_vday},  // IS_PRINT_VDAT
    {status::PrintPackDate, Id::str_displaylabel_print_pday},       // IS_PRINT_PDAT
    {status::PrintPackTime, Id::str_displaylabel_print_ptim},       // IS_PRINT_PTIM
    {status::OpenPrice, Id::str_displaylabel_isopenslprc},          // IS_OPEN_PRICE
    {status::DiscountAllowed, Id::str_displaylabel_enabledisc},     // IS_ENABLE_DISC
    {status::SaleBlocked, Id::str_displaylabel_cannotsale},         // IS_CANNOT_SALE
    {status::PriceLimit, Id::str_displaylabel_limitslprc},          // IS_LIMIT_PRICE
    {"NQTY", Id::str_displaylabel_plu_NQTY, T},
};
// The position of PLUNO in kFields, given to the writer as its key column; it must move along with
// that entry.
constexpr std::size_t kPluNoColumn = 1;

std::string listQuery() {
  std::string sql = "select ";
  for (const ExportField& f : kFields) {
    // Comparing addresses with the first entry leaves out the comma before the first field.
    if (&f != kFields) sql += ", ";
    sql += f.sql();
  }
  return sql + " from XBAS_PLU_MAIN order by PLUNO";
}

}  // namespace

std::vector<Column> pluExportColumns() {
  std::vector<Column> columns;
  // Headings are the catalog texts at the moment of the call.
  for (const ExportField& f : kFields) columns.push_back({std::string(mainconsts::text(f.heading)), f.kind});
  return columns;
}

std::size_t ExportPLUList(store::Connection& c, const std::string& fileName, ExportFormat format,
                          const ExchangeProgress& progress) {
  // Built once for the process, from the constant field table.
  static const std::string sql = listQuery();
  std::size_t total = 0;
  // The count costs a query and serves only the hook, so total stays 0 when no hook is set.
  if (progress) {
    auto& count = c.statement("select count(*) from XBAS_PLU_MAIN");
    if (count.executeStep()) total = static_cast<std::size_t>(count.getColumn(0).getInt64());
    count.reset();
  }
  ExportFile file(fileName);
  CsvOptions csv;
  // For CSV output, a line break inside a value is written as ";".
  csv.lineBreak = ";";
  const auto writer =
      makeTableWriter(file.stream(), format, pluExportColumns(), "XBAS_PLU_MAIN", csv, kPluNoColumn);
  forEachRow(c.statement(sql), [&](std::span<const Cell> row) {
    // Called before each row with the rows already written. A stop answer raises before that row
    // is written, and the ExportFile destructor then removes the temporary because commit was not
    // reached.
    reportProgress(progress, writer->rowCount(), total);
    writer->writeRow(row);
  });
  // A last report after the final row tells the hook that all rows are done.
  reportProgress(progress, writer->rowCount(), total);
  writer->finish();
  file.commit();
  return writer->rowCount();
}

}  // namespace steelyard::exchange

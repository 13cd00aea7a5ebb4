#include "core/exchange/plu_export.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <iterator>
#include <memory>

#include "core/exchange/export_file.h"
#include "core/i18n/mainconsts.h"

namespace steelyard::exchange {

namespace {

using mainconsts::Id;

struct ExportField {
  const char* sql;  // column or expression of the list query
  Id heading;
  ColumnKind kind;
};

constexpr ColumnKind N = ColumnKind::Number;
constexpr ColumnKind T = ColumnKind::Text;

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
    {"(STATUS >> 2) & 1", Id::str_displaylabel_print_sday, N},   // IS_PRINT_SALEDAT
    {"(STATUS >> 3) & 1", Id::str_displaylabel_print_stim, N},   // IS_PRINT_SALETIM
    {"(STATUS >> 4) & 1", Id::str_displaylabel_print_vday, N},   // IS_PRINT_VDAT
    {"(STATUS >> 5) & 1", Id::str_displaylabel_print_pday, N},   // IS_PRINT_PDAT
    {"(STATUS >> 6) & 1", Id::str_displaylabel_print_ptim, N},   // IS_PRINT_PTIM
    {"(STATUS >> 7) & 1", Id::str_displaylabel_isopenslprc, N},  // IS_OPEN_PRICE
    {"(STATUS >> 8) & 1", Id::str_displaylabel_enabledisc, N},   // IS_ENABLE_DISC
    {"(STATUS >> 9) & 1", Id::str_displaylabel_cannotsale, N},   // IS_CANNOT_SALE
    {"(STATUS >> 10) & 1", Id::str_displaylabel_limitslprc, N},  // IS_LIMIT_PRICE
    {"NQTY", Id::str_displaylabel_plu_NQTY, T},
};
constexpr std::size_t kPluNoColumn = 1;

std::string listQuery() {
  std::string sql = "select ";
  for (const ExportField& f : kFields) {
    if (&f != kFields) sql += ", ";
    sql += f.sql;
  }
  return sql + " from XBAS_PLU_MAIN order by PLUNO";
}

}  // namespace

std::vector<Column> pluExportColumns() {
  std::vector<Column> columns;
  for (const ExportField& f : kFields) columns.push_back({std::string(mainconsts::text(f.heading)), f.kind});
  return columns;
}

std::size_t ExportPLUList(store::Connection& c, const std::string& fileName, ExportFormat format,
                          const ExchangeProgress& progress) {
  static const std::string sql = listQuery();
  std::size_t total = 0;
  if (progress) {
    auto& count = c.statement("select count(*) from XBAS_PLU_MAIN");
    if (count.executeStep()) total = static_cast<std::size_t>(count.getColumn(0).getInt64());
    count.reset();
  }
  ExportFile file(fileName);
  CsvOptions csv;
  csv.lineBreak = ";";
  const auto writer =
      makeTableWriter(file.stream(), format, pluExportColumns(), "XBAS_PLU_MAIN", csv, kPluNoColumn);
  forEachRow(c.statement(sql), [&](std::span<const Cell> row) {
    reportProgress(progress, writer->rowCount(), total);
    writer->writeRow(row);
  });
  reportProgress(progress, writer->rowCount(), total);
  writer->finish();
  file.commit();
  return writer->rowCount();
}

}  // namespace steelyard::exchange

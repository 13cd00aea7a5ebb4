#include "core/exchange/audit_export.h"

#include "core/exchange/export_file.h"

namespace steelyard::exchange {

std::uint64_t exportAudit(store::Connection& c, const store::AuditFilter& filter, const std::string& fileName,
                          ExportFormat format) {
  std::vector<Column> columns;
  // Each row with its hash: the last row of a whole export carries the
  // chain's last hash, which a later verify can be held against.
  for (const std::string& name : store::auditColumnNames(true)) {
    const bool number = name == "ID" || name == "PLUNO" || name == "SCALENO";
    columns.push_back({name, number ? ColumnKind::Number : ColumnKind::Text});
  }
  ExportFile file(fileName);
  // Details hold line breaks only from typed texts; CSV keeps them quoted.
  auto writer = makeTableWriter(file.stream(), format, std::move(columns), "SY_AUDIT", CsvOptions{}, 0);
  store::forEachAuditRow(
      c, filter, [&](const std::vector<std::optional<std::string_view>>& cells) { writer->writeRow(cells); },
      true);
  writer->finish();
  file.commit();
  return writer->rowCount();
}

}  // namespace steelyard::exchange

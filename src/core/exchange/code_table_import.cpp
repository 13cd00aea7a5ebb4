#include "core/exchange/code_table_import.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/exchange/plu_import_source.h"
#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/database_errors.h"
#include "core/store/transaction_guard.h"
#include "core/store/unique_keys.h"

namespace steelyard::exchange {

using mainconsts::Id;

namespace {

// At most `limit` bytes of the file's text, ending on a whole character:
// the longest prefix that still decodes (a character takes at most four
// bytes, so at most three shorter tries).
std::string decodedPrefix(const ImportTextFile& file, std::string_view bytes, std::size_t limit) {
  std::string whole = file.decode(bytes);  // raises for bytes that are no text at all
  if (bytes.size() <= limit) return whole;
  for (std::size_t n = limit; n + 4 > limit && n > 0; --n) {
    try {
      return file.decode(bytes.substr(0, n));
    } catch (const Exception&) {
    }
  }
  return file.decode(bytes.substr(0, limit));
}

}  // namespace

std::size_t importCodeTable(store::Connection& c, const content::TableFileLayout& layout,
                            const std::string& fileName, bool allowEmpty) {
  ImportTextFile file(fileName, false);
  const std::string table(layout.table);
  const std::string insert = "insert into " + table + "(" + std::string(layout.key) + ", " +
                             std::string(layout.body[0].column) + ", " + std::string(layout.body[1].column) +
                             ") values(?, ?, ?)";
  store::TransactionGuard tx(c);
  c.exec("delete from " + table);
  auto& ins = c.statement(insert);
  std::int64_t recNo = 1;
  for (std::size_t i = 0; i < file.lineCount(); ++i) {
    const std::string_view line = file.line(i);
    const std::size_t comma = line.find(',');
    if (line.find_first_not_of(' ') == std::string_view::npos || comma == std::string_view::npos) continue;
    try {
      std::string code = file.decode(line.substr(0, comma));
      layout.body[0].text->check(code);
      store::requireUnusedKey(c, table, layout.body[0].column, code);
      ins.bind(1, recNo);
      ins.bind(2, code);
      ins.bind(3, decodedPrefix(file, line.substr(comma + 1), kCodeTableNameBytes));
      ins.exec();
      ins.reset();
    } catch (const std::exception& e) {
      if (auto fault = store::databaseFault(e, c.path())) throw *std::move(fault);  // not the line's fault
      // The kept statement is reset when it is next taken; resetting it here
      // would raise the same error again, without the line.
      throw Exception::fromCatalog(Id::err_import_line, static_cast<int>(file.lineNumber(i)),
                                   std::string(e.what()));
    }
    ++recNo;
  }
  if (recNo == 1 && !allowEmpty) throw Exception::fromCatalog(Id::err_import_empty, fileName, table);
  const std::string detail =
      fmt::format("FILE: {}; ROWS: {}", std::filesystem::path(fileName).filename().string(), recNo - 1);
  store::recordAudit(
      c, {.kind = store::AuditKind::Table, .subject = table, .action = "import", .detail = detail});
  tx.commit();
  return static_cast<std::size_t>(recNo - 1);
}

}  // namespace steelyard::exchange

/*
 * Reads a text file of scheduled PLU changes and adds each one through addScheduledChange. Each
 * non-blank line is decoded and split at commas into a PLU number, a due time and FIELD=VALUE
 * pairs. All lines run inside one TransactionGuard whose commit is reached only after every line
 * has been added.
 */
#include "core/exchange/schedule_import.h"

#include <charconv>

#include "core/content/plu_schedule.h"
#include "core/exchange/plu_import_source.h"
#include "core/i18n/error.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"

namespace steelyard::exchange {

using mainconsts::Id;

namespace {

// The text up to the next comma (or the end), and `rest` moved past it.
std::string_view nextItem(std::string_view& rest) {
  const auto comma = rest.find(',');
  const std::string_view item = rest.substr(0, comma);
  // Without a comma the whole rest is the item and rest becomes empty: "12,a" gives "12" and
  // leaves "a".
  rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  return item;
}

std::int64_t pluNoOf(std::string_view text) {
  std::int64_t no = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), no);
  // Rejects empty text, out-of-range numbers and trailing characters; "12x" fails because
  // from_chars stops at 'x'.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw Exception::fromCatalog(Id::sys_convert_error, std::string(text));
  return no;
}

}  // namespace

std::size_t importScheduledChanges(store::Connection& c, const std::filesystem::path& configFile,
                                   const std::string& fileName) {
  ImportTextFile file(fileName, false);
  store::TXDBConfig settings;
  settings.loadFromFileOrRaise(configFile.string());
  const content::PluWireFormats formats = content::pluWireFormats(settings);
  store::TransactionGuard tx(c);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < file.lineCount(); ++i) {
    const std::string_view line = file.line(i);
    // Whitespace-only lines are skipped and not counted in `kept`.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    try {
      const std::string text = file.decode(line);
      std::string_view rest = text;
      const std::int64_t pluNo = pluNoOf(nextItem(rest));
      const std::string_view dueAt = nextItem(rest);
      content::ScheduledValues values;
      while (!rest.empty()) {
        const std::string_view field = nextItem(rest);
        const auto equals = field.find('=');
        // A field without '=' is passed with an empty value.
        content::setScheduledValue(values, field.substr(0, equals),
                                   equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1));
      }
      content::addScheduledChange(c, formats, pluNo, dueAt, values);
    } catch (const std::exception& e) {
      throw Exception::fromCatalog(Id::err_import_line, static_cast<int>(file.lineNumber(i)),
                                   std::string(e.what()));
    }
    ++kept;
  }
  tx.commit();
  return kept;
}

}  // namespace steelyard::exchange

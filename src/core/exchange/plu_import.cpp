/*
 * Turns each record that a PLU import source accepts into a PLU row. RunPLUImport first resolves
 * every enabled import item except the PLU-number item to a Destination: a member pointer, a
 * STATUS bit or the barcode list. For each record it reads the PLU number and starts from the
 * stored PLU or the new-PLU defaults. It writes each value the source gives through std::visit,
 * derives STATUS, the price scaling and the barcode type, checks limits, stamps a row version and
 * replaces the row. The audit trail and the row versions are committed only after the whole loop,
 * inside one TransactionGuard.
 */
#include "core/exchange/plu_import.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "core/content/plu_audit.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_table.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/database_errors.h"
#include "core/store/row_versions.h"
#include "core/store/transaction_guard.h"

namespace steelyard::exchange {

using content::PluRecord;
using mainconsts::Id;

namespace {

using IntColumn = std::int64_t PluRecord::*;
using PriceColumn = link::Amount PluRecord::*;
using TextColumn = std::string PluRecord::*;
// Sets `mask` in STATUS for any value other than exactly "0", which clears it.
struct StatusBit {
  std::int64_t mask;
};
// Values mapped here are added to the PLU's extra barcode list rather than replacing a column.
struct Barcodes {};
// The visitor in RunPLUImport has no branch for this alternative, so a value mapped to it changes
// nothing; the PLU number is always read through the PLU item.
struct PluNumber {};
using Destination = std::variant<IntColumn, PriceColumn, TextColumn, StatusBit, Barcodes, PluNumber>;

namespace status = content::plu_status;

// Where each destination of the import items goes in the PLU.
Destination destinationOf(std::string_view name) {
  // A linear search, done once per enabled item before any record is read, not once per record.
  static const std::pair<std::string_view, Destination> kTable[] = {
      {"GRPNO", &PluRecord::GRPNO},       {"PLUNO", PluNumber{}},         {"PLUNAME", &PluRecord::PLUNAME},
      {"MARK", &PluRecord::MARK},         {"BLCNO", &PluRecord::BLCNO},   {"SLPRC", &PluRecord::SLPRC},
      {"MAXSLPRC", &PluRecord::MAXSLPRC}, {"CSPRC", &PluRecord::CSPRC},   {"ITEMCODE", &PluRecord::ITEMCODE},
      {"F1F2", &PluRecord::F1F2},         {"LFMT", &PluRecord::LFMT},     {"BCDFMT", &PluRecord::BCDFMT},
      {"BCDTYP", &PluRecord::BCDTYP},     {"BCDLIST", Barcodes{}},        {"SDAY", &PluRecord::SDAY},
      {"STIM", &PluRecord::STIM},         {"VDAY", &PluRecord::VDAY},     {"PDAY", &PluRecord::PDAY},
      {"PTIM", &PluRecord::PTIM},         {"TARE", &PluRecord::TARE},     {"INGRE", &PluRecord::INGRE},
      {"DSC", &PluRecord::DSC},           {"QTY", &PluRecord::QTY},       {"NQTY", &PluRecord::NQTY},
      {"TAGNO", &PluRecord::TAGNO},       {"WTUNIT", &PluRecord::WTUNIT}, {"ADDR", &PluRecord::ADDR},
      // "STATUS<n>": bit n of STATUS.
      {"STATUS2", StatusBit{status::PrintSaleDate}},
      {"STATUS3", StatusBit{status::PrintSaleTime}},
      {"STATUS4", StatusBit{status::PrintShelfLifeDate}},
      {"STATUS5", StatusBit{status::PrintPackDate}},
      {"STATUS6", StatusBit{status::PrintPackTime}},
      {"STATUS7", StatusBit{status::OpenPrice}},
      {"STATUS8", StatusBit{status::DiscountAllowed}},
      {"STATUS10", StatusBit{status::PriceLimit}},
  };
  for (const auto& [key, destination] : kTable)
    if (key == name) return destination;
  // Thrown while building the item list, before the transaction opens, so nothing is written.
  throw std::logic_error("no PLU column for the import item " + std::string(name));
}

// Only spaces and tabs are stripped; other whitespace stays and makes a number invalid.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void invalidValue(const store::TImportItem& item, std::string_view value) {
  // The error shows the untrimmed value exactly as the source gave it.
  throw Exception::fromCatalog(Id::err_import_value_invalid, item.DisplayLabel(), std::string(value));
}

// An integer column: empty reads as 0; "12.0" from a spreadsheet as 12.
std::int64_t integerValue(const store::TImportItem& item, std::string_view value) {
  const std::string_view t = trimmed(value);
  if (t.empty()) return 0;
  std::int64_t n = 0;
  // Plain integers are taken first. For " 12.0 ", from_chars stops at the '.', so the value falls
  // through to the Amount parse: 12.0 has no fractional units, giving 12, while "12.5" leaves a
  // remainder and is rejected.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec == std::errc() && end == t.data() + t.size()) return n;
  const auto amount = link::Amount::parse(t);
  if (!amount || amount->units() % link::Amount::kScale != 0) invalidValue(item, value);
  return amount->units() / link::Amount::kScale;
}

link::Amount priceValue(const store::TImportItem& item, std::string_view value) {
  const std::string_view t = trimmed(value);
  // An empty cell gives a default-constructed Amount instead of an error.
  if (t.empty()) return {};
  const auto amount = link::Amount::parse(t);
  if (!amount) invalidValue(item, value);
  return *amount;
}

// Comma text: commas and blanks separate entries, double quotes may enclose
// one; ";" counts as a comma.
void addBarcodes(std::string_view value, std::vector<std::string>& barcodes) {
  std::string entry;
  const auto flush = [&] {
    // Duplicates are dropped against the whole list, which for an existing PLU already holds its
    // stored barcodes.
    if (!entry.empty() && std::find(barcodes.begin(), barcodes.end(), entry) == barcodes.end())
      barcodes.push_back(entry);
    entry.clear();
  };
  for (std::size_t pos = 0; pos < value.size(); ++pos) {
    const char c = value[pos];
    // A quote does not end the entry, so text touching the quotes joins it: ab"c d"e gives "abc
    // de". A doubled quote inside adds one quote, and a quote that never closes takes the rest of
    // the value.
    if (c == '"') {
      for (++pos; pos < value.size(); ++pos) {
        if (value[pos] == '"') {
          if (pos + 1 < value.size() && value[pos + 1] == '"') {
            entry += '"';
            ++pos;
            continue;
          }
          break;
        }
        entry += value[pos];
      }
    } else if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      flush();
    } else {
      entry += c;
    }
  }
  flush();
  // Sorting makes the stored order independent of the source order; the PLU's earlier barcodes are
  // sorted along with the new ones.
  std::sort(barcodes.begin(), barcodes.end());
}

}  // namespace

std::size_t RunPLUImport(store::Connection& c, const std::filesystem::path& configFile,
                         const store::TXDBConfig& settings, TImportPLUInfoItem& source, PluImportKind kind,
                         const ExchangeProgress& progress) {
  const store::TImportConfig& config = settings.ImportConfig;
  // Precondition: Items holds at least two entries.
  const store::TImportItem& pluItem = config.Items[1];  // PLU, second in the item order
  std::vector<std::pair<const store::TImportItem*, Destination>> items;
  for (const store::TImportItem& item : config.Items) {
    // The PLU item is read separately before the other items of each record; disabled items are
    // never asked for a value.
    if (&item == &pluItem || !item.Enabled()) continue;
    items.emplace_back(&item, destinationOf(item.DestFieldName()));
  }

  const std::size_t count = source.ImportRecordCount();
  store::TransactionGuard tx(c);
  store::RowVersions versions(c, configFile);
  // The deletion runs inside the transaction, so a failed import restores every deleted PLU.
  if (kind == PluImportKind::ReplaceAll) content::deleteAllPlus(c);
  // Every record's STATUS starts from the new-PLU default bits, existing PLUs included; only the
  // STATUS items of the record change them.
  const std::int64_t startStatus = content::newPluRecord(settings).STATUS;
  const content::PluWireFormats formats = content::pluWireFormats(settings);

  std::size_t written = 0, changed = 0;
  content::PluBatchAudit trail;
  std::string value;
  for (std::size_t i = 0; i < count; ++i) {
    reportProgress(progress, i, count);
    try {
      // Skipped records, such as blank delimited lines, still count towards LINES in the audit
      // text but are not written.
      if (!source.AcceptRecord(i)) continue;
      std::int64_t status = startStatus;
      // A missing PLU value reads as 0 and is rejected like an explicit 0.
      const std::int64_t pluNo = source.GetValue(pluItem, value) ? integerValue(pluItem, value) : 0;
      if (pluNo == 0) throw Exception::fromCatalog(Id::err_message_pluno_zero);
      link::requireValidRecordNo(pluNo);

      const std::optional<PluRecord> existing = content::findPlu(c, pluNo);
      // A new PLU's barcode type is left open for the rule below.
      bool barcodeTypeOpen = !existing;
      PluRecord plu = existing ? *existing : content::newPluRecord(settings);
      plu.PLUNO = pluNo;

      for (const auto& [item, destination] : items) {
        if (!source.GetValue(*item, value)) continue;
        std::visit(
            [&, item = item](const auto& d) {  // a copy: clang 14 captures no structured binding
              using D = std::decay_t<decltype(d)>;
              if constexpr (std::is_same_v<D, IntColumn>) {
                plu.*d = integerValue(*item, value);
                // An explicitly mapped barcode type is kept as imported, even when the value is
                // empty (read as 0).
                if (d == &PluRecord::BCDTYP) barcodeTypeOpen = false;
              } else if constexpr (std::is_same_v<D, PriceColumn>) {
                plu.*d = priceValue(*item, value);
              } else if constexpr (std::is_same_v<D, TextColumn>) {
                plu.*d = value;
              } else if constexpr (std::is_same_v<D, StatusBit>) {
                status |= d.mask;
                // The value is not trimmed, so " 0" sets the bit.
                if (value == "0") status &= ~d.mask;
              } else if constexpr (std::is_same_v<D, Barcodes>) {
                addBarcodes(value, plu.barcodes);
              }
            },
            destination);
      }
      plu.STATUS = status;
      if (config.PriceM100) {
        // Hundredths to the price, rounded half away from zero at four decimals.
        const std::int64_t units = plu.SLPRC.units();
        // With PriceM100, units 12345 become (12345+50)/100 = 123 and -12345 become
        // (-12345-50)/100 = -123. Only SLPRC is scaled.
        plu.SLPRC = link::Amount::fromUnits((units + (units < 0 ? -50 : 50)) / 100);
      }
      if (barcodeTypeOpen) {
        const bool weighed = plu.MARK == 0;
        const bool amount = weighed ? settings.BCDTYPForWeight != 0 : settings.BCDTYPForNoneWeight != 0;
        // Weighed items (MARK 0) take 2 when BCDTYPForWeight is non-zero, else 0. Other items take
        // 2 when BCDTYPForNoneWeight is non-zero, else 1. For example, MARK 1 with
        // BCDTYPForNoneWeight 0 gives 1.
        plu.BCDTYP = amount ? 2 : weighed ? 0 : 1;
      }
      content::checkPluLimits(plu, formats);
      // The version is taken only after the limit check passes, so a rejected record draws none.
      plu.RVER = versions.next();
      content::replacePlu(c, plu);
      // Changed PLUs are noted with their state before the import, new ones with none.
      trail.note(plu, existing ? &*existing : nullptr);
      if (existing) ++changed;
      ++written;
    } catch (const Exception& e) {
      // Catalog errors are re-raised with the source's line or row number added.
      throw Exception(source.describeError(e.what()));
    } catch (const std::exception& e) {  // the database's own errors
      // A full disk or a lost lock is not the line's fault.
      if (auto fault = store::databaseFault(e, c.path())) throw *std::move(fault);
      throw Exception(source.describeError(e.what()));
    }
  }
  reportProgress(progress, count, count);
  trail.record(c, content::PluChange::Import, std::filesystem::path(config.FileName).filename().string(),
               fmt::format("LINES: {}; ADDED: {}; CHANGED: {}", count, written - changed, changed));
  // The only commit; any throw before this point leaves the guard uncommitted.
  versions.commit(tx);
  return written;
}

std::size_t RunPLUImport(store::Connection& c, const std::filesystem::path& configFile,
                         const store::TXDBConfig& settings, PluImportKind kind,
                         const ExchangeProgress& progress) {
  // Opening the source can fail here, before any transaction is begun.
  const auto source = createImportSource(settings.ImportConfig);
  return RunPLUImport(c, configFile, settings, *source, kind, progress);
}

}  // namespace steelyard::exchange

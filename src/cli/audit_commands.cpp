// audit list / export / prune: the station's audit trail.
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/sale_record.h"
#include "core/exchange/audit_export.h"
#include "core/i18n/error.h"
#include "core/link/timestamp.h"
#include "core/store/audit_trail.h"
#include "core/store/station_options.h"

namespace steelyard::cli {

using mainconsts::Id;

namespace {

// Keeps the filter options as typed text; filter() turns them into a store::AuditFilter. list and
// export each get their own instance, because CLI11 binds each option to one variable.
struct FilterArgs {
  std::string from, to, kind;
  std::optional<std::int64_t> plu, scale;

  void addTo(CLI::App* cmd) {
    cmd->add_option("--from", from, "Rows from this time, YYYY-MM-DD[ HH:NN:SS]");
    cmd->add_option("--to", to, "Rows up to this time, YYYY-MM-DD[ HH:NN:SS] (a date alone: to its end)");
    // The accepted kinds and the help text both come from auditKindNames, so a new kind shows up
    // here without changes.
    std::vector<std::string> kinds(store::auditKindNames().begin(), store::auditKindNames().end());
    cmd->add_option("--kind", kind, "The kind of change: " + CLI::detail::join(kinds, ", "))
        ->check(CLI::IsMember(kinds));
    cmd->add_option("--plu", plu, "The changes of this PLU and the downloads that sent them");
    cmd->add_option("--scale", scale, "The rows of this scale");
  }

  // Each bound is parsed by parseSaleTime and rewritten by formatDateTime. A date alone given to
  // --to is parsed with endOfDay set, so the bound reaches the end of that day. Text that does not
  // parse raises err_sales_time_invalid with the text as typed.
  store::AuditFilter filter() const {
    store::AuditFilter f;
    auto time = [](const std::string& text, bool endOfDay) {
      const auto t = content::parseSaleTime(text, endOfDay);
      if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
      return *t;
    };
    if (!from.empty()) f.from = link::formatDateTime(time(from, false));
    if (!to.empty()) f.to = link::formatDateTime(time(to, true));
    // Both bounds are checked only when both are given. The error quotes the typed text, not the
    // formatted values.
    if (f.from && f.to) requireForwardRange(*f.from, *f.to, from, to);
    if (!kind.empty()) f.kind = store::auditKindOf(kind);
    // An absent --plu or --scale stays unset and leaves that part of the filter open.
    f.pluNo = plu;
    f.scaleNo = scale;
    return f;
  }
};

struct ExportArgs {
  std::string file;
  std::string format = "csv";
};

}  // namespace

void registerAuditCommands(CLI::App& app, Options& options) {
  auto* audit = app.add_subcommand("audit", "The audit trail: who changed what, and every transfer");
  audit->require_subcommand(1);

  auto listArgs = std::make_shared<FilterArgs>();
  auto* list = audit->add_subcommand("list", "List the trail, oldest first");
  listArgs->addTo(list);
  list->callback([&options, listArgs] {
    const store::AuditFilter filter = listArgs->filter();
    std::vector<std::vector<std::string>> rows;
    withDatabase(options, [&](store::Connection& c) {
      // A null cell is printed as an empty string, so every row keeps one entry per column.
      store::forEachAuditRow(c, filter, [&](const std::vector<std::optional<std::string_view>>& cells) {
        std::vector<std::string>& row = rows.emplace_back();
        for (const auto& cell : cells) row.emplace_back(cell.value_or(""));
      });
    });
    printTable(store::auditColumnNames(), rows);
  });

  auto exportFilter = std::make_shared<FilterArgs>();
  auto exportArgs = std::make_shared<ExportArgs>();
  auto* exportCmd = audit->add_subcommand("export", "Write the trail to a file");
  exportCmd->add_option("FILE", exportArgs->file, "The file to write")->required();
  exportCmd->add_option("--format", exportArgs->format, "csv or excel (Excel 2003 XML)")
      ->check(CLI::IsMember({"csv", "excel"}))
      ->capture_default_str();
  exportFilter->addTo(exportCmd);
  exportCmd->callback([&options, exportFilter, exportArgs] {
    const store::AuditFilter filter = exportFilter->filter();
    withDatabase(options, [&](store::Connection& c) {
      // exportAudit returns the row count written. The chain is checked afterwards on the same
      // connection, and both results go to stderr.
      const auto rows =
          exchange::exportAudit(c, filter, exportArgs->file, exchange::exportFormatOf(exportArgs->format));
      std::cerr << rows << " rows\n";
      std::cerr << store::auditChainText(store::verifyAuditChain(c)) << '\n';
    });
  });

  audit
      ->add_subcommand("prune",
                       "Delete the rows older than the retention (Audit.RetentionDays; 0 keeps all); a row "
                       "records what went and the hash the chain goes on from")
      ->callback([&options] {
        const store::DataFolder folder = store::DataFolder::locate(options.home);
        // auditCutoff takes the retention setting and the current time in seconds. When it returns
        // no cutoff, pruneAudit is still called with it, and the "kept forever" message is printed
        // instead of a count.
        const auto cutoff = store::auditCutoff(store::readStationNumber(folder, "Audit.RetentionDays"),
                                               static_cast<std::int64_t>(std::time(nullptr)));
        withDatabase(options, [&](store::Connection& c) {
          const std::int64_t deleted = store::pruneAudit(c, cutoff);
          if (cutoff)
            std::cout << Exception::formatCatalog(Id::str_audit_pruned, static_cast<long long>(deleted),
                                                  *cutoff)
                      << '\n';
          else
            std::cout << mainconsts::text(Id::str_audit_kept_forever) << '\n';
        });
      });

  audit
      ->add_subcommand("verify",
                       "Check the hash chain: exit 1 naming the first row changed, inserted or removed; "
                       "0 with the last hash when whole")
      ->callback([&options] {
        withDatabase(options, [&](store::Connection& c) {
          const store::AuditChainState state = store::verifyAuditChain(c);
          // A broken chain is thrown as an Exception carrying the chain text. The command fails on
          // that path instead of printing to stdout.
          if (state.brokenAt) throw Exception(store::auditChainText(state));
          std::cout << store::auditChainText(state) << '\n';
        });
      });
}

}  // namespace steelyard::cli

// plu import and plu export: PLUs from text files or an external database,
// and the PLU list to CSV, Access XML or Excel XML.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/run_support.h"
#include "core/exchange/plu_export.h"
#include "core/exchange/plu_import.h"
#include "core/i18n/error.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"

namespace steelyard::cli {

namespace {

using mainconsts::Id;

struct ImportArgs {
  // Unset options leave the matching import settings as loaded.
  std::optional<std::string> file;
  std::optional<std::string> mode;
};

struct ExportArgs {
  std::string file;
  std::string format = "csv";
};

// The "plu" command, shared with the other PLU verbs.
CLI::App* pluCommand(CLI::App& app) {
  // Reuses an existing "plu" command, or creates one that requires exactly one verb. Either
  // registration order yields a single "plu" command.
  const auto found = app.get_subcommands([](CLI::App* a) { return a->get_name() == "plu"; });
  if (!found.empty()) return found.front();
  auto* plu = app.add_subcommand("plu", "PLUs of the local database");
  plu->require_subcommand(1);
  return plu;
}

}  // namespace

void registerPluExchangeCommands(CLI::App& app, Options& options) {
  CLI::App* plu = pluCommand(app);

  auto in = std::make_shared<ImportArgs>();
  auto* importCommand =
      plu->add_subcommand("import", "Import PLUs with the import settings (ImportConfig.*)");
  importCommand->add_option("FILE", in->file, "Source text file (else ImportConfig.FileName)");
  importCommand
      ->add_option("--mode", in->mode,
                   "text (delimited), fixed (fixed-width) or db (the ODBC/SQL Server settings)")
      ->check(CLI::IsMember({"text", "fixed", "db"}));
  importCommand->callback([&options, in] {
    store::TXDBConfig settings;
    loadStationConfig(options, settings);
    auto& config = settings.ImportConfig;
    if (in->mode) {
      // "db" sets ImportMode 1, while "text" and "fixed" both set 0. Only "fixed" sets
      // SourceIsWidthed; for example, "--mode fixed" gives 0 and true.
      config.ImportMode = *in->mode == "db" ? 1 : 0;
      config.SourceIsWidthed = *in->mode == "fixed";
    }
    if (in->file) config.FileName = *in->file;
    const auto folder = store::DataFolder::locate(options.home);
    // The folders and database are created when missing, so import works on a fresh home.
    folder.ensureFolders();
    store::Database database(folder.databaseFile());
    database.CreateDatabaseIfMissing();
    const std::size_t count =
        exchange::RunPLUImport(database.mainConnection(), folder.configFile(), settings);
    // The count goes to stderr and the completion message to stdout.
    std::cerr << count << " PLU\n";
    std::cout << mainconsts::text(Id::str_message_pluimport_completed) << '\n';
  });

  auto out = std::make_shared<ExportArgs>();
  auto* exportCommand = plu->add_subcommand("export", "Write the PLU list to a file");
  exportCommand->add_option("FILE", out->file, "Target file (used as typed)")->required();
  exportCommand->add_option("--format", out->format, "csv, xml (Access) or excel (Excel 2003 XML)")
      ->check(CLI::IsMember({"csv", "xml", "excel"}));
  exportCommand->callback([&options, out] {
    const auto folder = store::DataFolder::locate(options.home);
    folder.ensureFolders();
    store::Database database(folder.databaseFile());
    // As with import, a missing database is created, so export can run on an empty station.
    database.CreateDatabaseIfMissing();
    const std::size_t count =
        exchange::ExportPLUList(database.mainConnection(), out->file, exchange::exportFormatOf(out->format));
    std::cerr << count << " PLU\n";
    std::cout << mainconsts::text(Id::str_message_function_executed) << '\n';
  });
}

}  // namespace steelyard::cli

// tax, origin and brand (list|add|delete|download, tax receive, origin and
// brand import) and the download and receive of departments and groups,
// whose list and edits live with the other station tables (db_commands).
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/table_files.h"
#include "core/exchange/code_table_import.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/store/global_formats.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;

// One table with its file, its jobs and the commands it takes.
struct TableNoun {
  // Subcommand name; a registration with a null help reuses a subcommand already on app instead of
  // adding one.
  const char* noun;
  const char* help;
  // Held by reference; nouns is static, so the layout outlives the callbacks that capture it.
  const TableFileLayout& layout;
  jobs::JobClass download;
  // Without a receive job, the noun gets no receive command.
  std::optional<jobs::JobClass> receive;
  bool rows;    // list, add, delete here (dept and group have theirs)
  bool import;  // import FILE
};

// The key column first, then the body columns, the same order as the cells of add and of
// listTableRows.
std::vector<std::string> header(const TableFileLayout& l) {
  std::vector<std::string> out{std::string(l.key)};
  for (const TableField& f : l.body) out.emplace_back(f.column);
  return out;
}

// A column becomes its option name in lower case: a column "NAME" gives "--name".
std::string optionName(std::string_view column) {
  std::string name = "--";
  for (char c : column) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

void addRowCommands(CLI::App* cmd, Options& options, const TableFileLayout& layout) {
  cmd->add_subcommand("list", "List the rows")->callback([&options, &layout] {
    ContentStation station(options);
    std::vector<std::vector<std::string>> rows;
    for (auto& row : listTableRows(station.conn(), layout)) rows.push_back(std::move(row.cells));
    printTable(header(layout), rows);
  });

  // key belongs to delete; cells belong to add. Both are shared so that CLI11 can fill them after
  // this function returns.
  auto key = std::make_shared<std::int64_t>(0);
  // Index 0 holds the key, index i + 1 holds body column i, so every required option writes its
  // own slot.
  auto cells = std::make_shared<std::vector<std::string>>(layout.body.size() + 1);
  auto* add = cmd->add_subcommand("add", "Add a row");
  add->add_option("--no", (*cells)[0], std::string(layout.key))->required();
  for (std::size_t i = 0; i < layout.body.size(); ++i)
    add->add_option(optionName(layout.body[i].column), (*cells)[i + 1], std::string(layout.body[i].column))
        ->required();
  add->callback([&options, &layout, cells] {
    ContentStation station(options);
    // The stored tax format of the settings goes along with the row.
    saveTableRow(station.conn(), layout, 0, *cells,
                 station.config->Environment.Item(store::GlobalFormats::TaxFormat));
  });

  auto* del = cmd->add_subcommand("delete", "Delete a row");
  del->add_option("--no", *key, std::string(layout.key))->required();
  del->callback([&options, &layout, key] {
    ContentStation station(options);
    // A key with no row raises an error naming the table, its key column and the key.
    if (!deleteTableRow(station.conn(), layout, *key))
      throw Exception::fromCatalog(mainconsts::Id::err_table_row_not_found, std::string(layout.table),
                                   std::string(layout.key), static_cast<long long>(*key));
  });
}

void addJobCommands(CLI::App* cmd, Options& options, const TableNoun& t) {
  addScalesJob(cmd, options, "download", "Send the table to scales", t.download);
  if (t.receive) {
    addDatabaseReceive(cmd, options, "Read a scale's file into the table (its rows replace those keys)",
                       *t.receive);
  }
}

}  // namespace

void registerTableCommands(CLI::App& app, Options& options) {
  // Static, because the callbacks capture &t and &layout and run after registration has returned.
  static const TableNoun nouns[] = {
      {"dept", nullptr, kDepartmentFile, jobs::jobClass<TDownloadDepartmentThread>(),
       jobs::jobClass<TUploadFileDepartmentToDatabaseThread>(), false, false},
      {"group", nullptr, kMainGroupFile, jobs::jobClass<TDownloadMainGroupThread>(),
       jobs::jobClass<TUploadFileMainGroupToDatabaseThread>(), false, false},
      {"tax", "Tax rates", kTaxFile, jobs::jobClass<TDownloadTaxThread>(),
       jobs::jobClass<TUploadFileTaxToDatabaseThread>(), true, false},
      {"origin", "Origins (places of production)", kOriginFile, jobs::jobClass<TDownloadADDRThread>(),
       std::nullopt, true, true},
      {"brand", "Brands", kBrandFile, jobs::jobClass<TDownloadBANDThread>(), std::nullopt, true, true},
  };
  for (const TableNoun& t : nouns) {
    // dept and group pass a null help and so take their subcommands as already registered.
    CLI::App* cmd = t.help ? app.add_subcommand(t.noun, t.help) : app.get_subcommand(t.noun);
    cmd->require_subcommand(1);
    if (t.rows) addRowCommands(cmd, options, t.layout);
    addJobCommands(cmd, options, t);
    // Only origin and brand take import.
    if (!t.import) continue;
    auto file = std::make_shared<std::string>();
    auto allowEmpty = std::make_shared<bool>(false);
    auto* imp = cmd->add_subcommand("import", "Replace the table from a text file of CODE,NAME lines");
    imp->add_option("file", *file, "Text file in the system code page")->required();
    imp->add_flag("--allow-empty", *allowEmpty, "Empty the table when the file holds no line to import");
    imp->callback([&options, &t, file, allowEmpty] {
      ContentStation station(options);
      // Without --allow-empty, an empty file leaves the table as it is; n is the number of rows
      // imported.
      const auto n = exchange::importCodeTable(station.conn(), t.layout, *file, *allowEmpty);
      std::cout << n << ' ' << t.noun << " rows imported\n";
    });
  }
}

}  // namespace steelyard::cli

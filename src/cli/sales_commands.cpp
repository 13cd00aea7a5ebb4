// steelyard-cli sales ...: collection of the scales' sales into the
// database through the job runner, the reports as aligned tables, exports,
// the XML import and the delete of a time range.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/sales_chart_drawing.h"
#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/gui_application.h"
#include "cli/run_support.h"
#include "cli/table_output.h"
#include "core/content/sale_jobs.h"
#include "core/exchange/sales_chart.h"
#include "core/exchange/sales_display.h"
#include "core/exchange/sales_export.h"
#include "core/exchange/sales_queries.h"
#include "core/i18n/error.h"
#include "core/jobs/job_runner.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/global_formats.h"
#include "core/store/scale_list.h"

namespace steelyard::cli {

namespace {

using mainconsts::Id;

// Shared by collect and recollect. Only recollect reads serial, from, to and customer.
struct CollectOptions {
  ScaleChoice choice;
  bool cycle = false;
  // recollect
  std::optional<std::int64_t> serial;
  std::string from;
  std::string to;
  int customer = 0;
};

// Each command opens its own Database on the folder's file and upgrades its schema before any use.
std::shared_ptr<store::Database> openDatabase(const Options& options) {
  const auto folder = store::DataFolder::locate(options.home);
  auto database = std::make_shared<store::Database>(folder.databaseFile());
  database->upgradeDatabase();
  return database;
}

// endOfDay is passed through to parseSaleTime. Text that does not parse raises the catalog's
// invalid-time error, naming the text.
link::DateTime saleTimeOption(const std::string& text, bool endOfDay) {
  const auto t = content::parseSaleTime(text, endOfDay);
  if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
  return *t;
}

int collect(const CollectOptions& o, const Options& options) {
  auto database = openDatabase(options);
  const store::ScaleList scales = chosenScales(options, o.choice);
  // --cycle picks the cycling collection job. The plain job collects once.
  const jobs::JobClass jobClass = o.cycle ? jobs::jobClass<content::TUploadSaleDataCYCLEThread>()
                                          : jobs::jobClass<content::TUploadSaleDataThread>();
  // The result of runOnScales becomes the command's exit code through the callback.
  return runOnScales(options, jobClass, scales, database);
}

int recollect(const CollectOptions& o, const Options& options) {
  auto request = std::make_shared<content::ReUploadRequest>();
  request->customerNo = o.customer;
  // A serial number takes precedence: when it is given, --from and --to are ignored even if set.
  if (o.serial) {
    request->mode = content::ReUploadRequest::BySerialNo;
    request->serialNo = *o.serial;
  } else {
    if (o.from.empty() || o.to.empty())
      throw CLI::ValidationError("--serial", "give --serial, or --from and --to");
    request->mode = content::ReUploadRequest::ByTimeRange;
    request->begin = saleTimeOption(o.from, false);
    // --to is read with endOfDay true, so a date alone reaches the end of that day.
    request->end = saleTimeOption(o.to, true);
    requireForwardRange(request->begin, request->end, o.from, o.to);
  }
  // The database travels inside the request, which is handed to the jobs as their data.
  request->database = openDatabase(options);
  const store::ScaleList scales = chosenScales(options, o.choice);
  return runOnScales(options, jobs::jobClass<content::TReUploadSaleDataThread>(), scales, request);
}

// ---- reports ---------------------------------------------------------------------

struct ReportOptions {
  std::string from;
  std::string to;
  exchange::SalesFilter filter;
  bool detail = false;
};

// Keeps the filter numbers bound by the options and replaces begin and end. The order check runs
// on the parsed times, before they are converted to their stored form.
exchange::SalesFilter filterOf(const ReportOptions& o) {
  exchange::SalesFilter f = o.filter;
  const link::DateTime begin = saleTimeOption(o.from, false);
  const link::DateTime end = saleTimeOption(o.to, true);
  requireForwardRange(begin, end, o.from, o.to);
  f.begin = content::storedSaleTime(begin);
  f.end = content::storedSaleTime(end);
  return f;
}

// The filters by the query parameter that applies them.
struct FilterOption {
  const char* parameter;
  const char* name;
  const char* help;
  // A pointer to a SalesFilter member, so one table can both bind the options to their fields and
  // check which filters were given.
  std::int64_t exchange::SalesFilter::*value;
};
// parameter is the name tested by reportUsesFilter, and name is the command-line option it
// becomes.
constexpr FilterOption kFilterOptions[] = {
    {":SNO", "--serial", "Serial (ticket) number, 0 = any", &exchange::SalesFilter::serialNo},
    {":PID", "--machine", "Machine (scale) number, 0 = any", &exchange::SalesFilter::machineNo},
    {":CID", "--clerk", "Clerk number, 0 = any", &exchange::SalesFilter::clerkNo},
    {":PLUNO", "--plu", "PLU number, 0 = any", &exchange::SalesFilter::pluNo},
    {":GRPNO", "--group", "Main group number, 0 = any", &exchange::SalesFilter::groupNo},
    {":DPTNO", "--dept", "Department number, 0 = any", &exchange::SalesFilter::departmentNo},
};

void addRangeOptions(CLI::App* cmd, ReportOptions& o) {
  cmd->add_option("--from", o.from, "Begin, YYYY-MM-DD[ HH:NN:SS]")->required();
  cmd->add_option("--to", o.to, "End, YYYY-MM-DD[ HH:NN:SS] (a date alone: to its end)")->required();
}

// A report's shown columns as an aligned table; numbers to the right.
class TablePrinter {
 public:
  // Only shown columns get a header cell. The header is rows_[0], and every data row has the same
  // number of cells.
  explicit TablePrinter(exchange::SalesReport report) : columns_(exchange::reportColumns(report)) {
    std::vector<std::string> head;
    for (const auto& c : columns_)
      if (c.shown) head.emplace_back(mainconsts::text(c.title));
    rows_.push_back(std::move(head));
  }
  void add(exchange::ReportRow row) {
    std::vector<std::string> cells;
    // row is indexed by the full column position, while cells keeps only the shown ones, so cells
    // line up with the header.
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].shown)
        cells.push_back(printableText(exchange::shownSalesValue(columns_[i].field, row[i])));
    rows_.push_back(std::move(cells));
  }
  // Excludes the header row.
  std::size_t rowCount() const { return rows_.size() - 1; }
  void print(std::ostream& out, std::string_view indent = {}) const {
    std::vector<std::size_t> width(rows_.front().size());
    for (const auto& r : rows_)
      for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], displayWidth(r[i]));
    std::vector<bool> right;
    for (const auto& c : columns_)
      if (c.shown) right.push_back(c.number);
    for (const auto& r : rows_) {
      std::string line(indent);
      for (std::size_t i = 0; i < r.size(); ++i) {
        const std::string pad(width[i] - displayWidth(r[i]), ' ');
        if (i) line += "  ";
        // Numbers are padded on the left, so "7" in width 4 becomes "   7". Text is padded on the
        // right, except in the last column, so lines carry no trailing spaces. Columns are
        // separated by two spaces.
        line += right[i] ? pad + r[i] : r[i] + (i + 1 < r.size() ? pad : "");
      }
      out << line << '\n';
    }
  }

 private:
  std::span<const exchange::ReportColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// The config object is dropped on return; only what loading it sets up remains in effect.
void loadFormats(const Options& options) {
  store::TXDBConfig config;
  loadStationConfig(options, config);  // the environment sets the display formats
}

void report(exchange::SalesReport kind, const ReportOptions& o, const Options& options) {
  loadFormats(options);
  auto database = openDatabase(options);
  store::Connection& c = database->mainConnection();
  TablePrinter table(kind);
  // ReportRow is built from optional string_views (see the detail loop), so journal rows are
  // copied into owned strings while the query runs.
  std::vector<std::vector<std::optional<std::string>>> heads;  // kept for --detail
  exchange::runReport(c, kind, filterOf(o), [&](exchange::ReportRow row) {
    if (o.detail)
      heads.emplace_back(row.begin(), row.end());
    else
      table.add(row);
  });
  if (!o.detail) {
    table.print(std::cout);
    return;
  }
  // Each transaction with its lines and payments under it.
  for (const auto& owned : heads) {
    // Rebuilds a view row over the owned strings for the printer.
    std::vector<std::optional<std::string_view>> row(owned.begin(), owned.end());
    TablePrinter head(kind);
    head.add(row);
    head.print(std::cout);
    for (auto part : {exchange::SalesReport::JournalLines, exchange::SalesReport::JournalPayments}) {
      TablePrinter lines(part);
      // The first column of the journal row names the transaction whose lines or payments are
      // read.
      exchange::runJournalDetail(c, part, *owned[0], [&](exchange::ReportRow r) { lines.add(r); });
      // A part with no rows is skipped, so no lone header is printed.
      if (lines.rowCount()) lines.print(std::cout, "    ");
    }
    std::cout << '\n';
  }
}

// The range and the filters `applies` answers true for.
void addReportOptions(CLI::App* cmd, ReportOptions& o, const std::function<bool(const char*)>& applies) {
  // The range is always required. Only the filters that applies accepts become options.
  addRangeOptions(cmd, o);
  for (const FilterOption& f : kFilterOptions)
    if (applies(f.parameter)) cmd->add_option(f.name, o.filter.*f.value, f.help);
}

// Serves both as CLI11's IsMember set, checked by key, and as the lookup in the export callback.
// The callback's .at therefore only sees keys that passed the check.
const std::map<std::string, exchange::SalesReport> kExportReports = {
    {"journal", exchange::SalesReport::Journal},
    {"by-scale", exchange::SalesReport::ByScale},
    {"by-clerk", exchange::SalesReport::ByClerk},
    {"by-plu", exchange::SalesReport::ByPlu},
};

// export takes every filter; one its report does not apply is refused.
void requireAppliedFilters(const CLI::App* cmd, exchange::SalesReport report, const std::string& name) {
  for (const FilterOption& f : kFilterOptions)
    if (cmd->count(f.name) > 0 && !exchange::reportUsesFilter(report, f.parameter))
      throw CLI::ValidationError(f.name, name + " does not apply this filter");
}

// ---- charts ----------------------------------------------------------------------

struct ChartOptions : ReportOptions {
  std::string by;
  std::string out;
};

// Writes the chart's file and prints its figure, a bar a line.
void chart(const ChartOptions& o, const Options& options) {
  // Another kind of file is a usage error, refused before anything is read.
  std::string suffix = std::filesystem::path(o.out).extension().string();
  // Lower-cased, so "FILE.PNG" is accepted too.
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (suffix != ".png" && suffix != ".pdf")
    throw CLI::ValidationError("--out", Exception::formatCatalog(Id::err_chart_file_type, o.out));
  const exchange::ChartKind kind = *exchange::chartKindNamed(o.by);  // --by admits known names only
  // The range is checked before the database is opened, so a bad range fails without touching it.
  const exchange::SalesFilter filter = filterOf(o);
  loadFormats(options);
  auto database = openDatabase(options);
  const exchange::ChartFigure figure = exchange::salesChart(database->mainConnection(), kind, filter);
  const std::string dateFormat = store::GlobalFormats::instance().dateFormat();
  const std::string subtitle = Exception::formatCatalog(Id::str_salemgr_report_range,
                                                        exchange::shownSaleTime(filter.begin, dateFormat),
                                                        exchange::shownSaleTime(filter.end, dateFormat));
  // Saving the chart through Qt needs the GUI application to exist first.
  ensureGuiApplication();
  chart::saveChart(figure, QString::fromStdString(subtitle), QString::fromStdString(o.out));
  std::size_t width = 0;
  // Values are aligned after the widest label plus two spaces. Labels of width 3 and 7 give
  // padding of 6 and 2.
  for (const auto& bar : figure.bars) width = std::max(width, displayWidth(printableText(bar.label)));
  for (const auto& bar : figure.bars) {
    const std::string label = printableText(bar.label);
    std::cout << label << std::string(width - displayWidth(label) + 2, ' ')
              << fmt::format("{:.2f}", bar.value) << '\n';
  }
}

}  // namespace

void registerSalesCommands(CLI::App& app, Options& options) {
  CLI::App* sales = app.add_subcommand("sales", "Sales: collection from the scales, reports, exports");
  // Exactly one sales subcommand must be given.
  sales->require_subcommand(1);

  // CLI11 binds options by address and runs callbacks after this function has returned. The
  // options therefore live in a shared_ptr that the callback keeps alive.
  auto c = std::make_shared<CollectOptions>();
  CLI::App* collectCmd = sales->add_subcommand("collect", "Collect the sales of the chosen scales (file 48)");
  c->choice.addTo(collectCmd);
  collectCmd->add_flag("--cycle", c->cycle, "Collect again every 30 seconds until Ctrl-C");
  collectCmd->callback([c, &options] { options.exitCode = collect(*c, options); });

  auto r = std::make_shared<CollectOptions>();
  CLI::App* recollectCmd =
      sales->add_subcommand("recollect",
                            "Ask the scales to offer sales again (by serial number or time range), "
                            "then collect them");
  r->choice.addTo(recollectCmd);
  recollectCmd->add_option("--serial", r->serial, "Serial number of the transaction")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{99999999}));
  recollectCmd->add_option("--from", r->from, "Begin, YYYY-MM-DD[ HH:NN:SS]");
  recollectCmd->add_option("--to", r->to, "End, YYYY-MM-DD[ HH:NN:SS]");
  recollectCmd->add_option("--customer", r->customer, "Customer number of the request")
      ->check(CLI::Range(0, 255));
  recollectCmd->callback([r, &options] { options.exitCode = recollect(*r, options); });

  const struct {
    const char* name;
    const char* help;
    exchange::SalesReport kind;
  } reports[] = {
      {"journal", "The transactions of a time range (--detail: with lines and payments)",
       exchange::SalesReport::Journal},
      {"by-scale", "Summary by scale", exchange::SalesReport::ByScale},
      {"by-clerk", "Summary by clerk", exchange::SalesReport::ByClerk},
      {"by-plu", "Summary by PLU", exchange::SalesReport::ByPlu},
  };
  for (const auto& r : reports) {
    auto o = std::make_shared<ReportOptions>();
    CLI::App* cmd = sales->add_subcommand(r.name, r.help);
    // Each report offers only the filters its query applies. Any other filter is an unknown option
    // and so a usage error.
    addReportOptions(cmd, *o, [kind = r.kind](const char* p) { return exchange::reportUsesFilter(kind, p); });
    if (r.kind == exchange::SalesReport::Journal)
      cmd->add_flag("--detail", o->detail, "Show lines and payments");
    cmd->callback([o, kind = r.kind, &options] { report(kind, *o, options); });
  }

  struct ExportOptions : ReportOptions {
    std::string report;
    std::string format = "csv";
    std::string file;
  };
  auto e = std::make_shared<ExportOptions>();
  CLI::App* exportCmd =
      sales->add_subcommand("export", "Write a summary (csv, xml, excel) or the journal (xml) to FILE");
  exportCmd->add_option("report", e->report, "journal, by-scale, by-clerk or by-plu")
      ->required()
      ->check(CLI::IsMember(kExportReports));
  // export offers every filter because its report is a positional argument. The callback then
  // refuses the filters that report does not apply.
  addReportOptions(exportCmd, *e, [](const char*) { return true; });
  exportCmd->add_option("--format", e->format, "csv, xml or excel")
      ->check(CLI::IsMember({"csv", "xml", "excel"}));
  exportCmd->add_option("file", e->file, "The file to write")->required();
  exportCmd->callback([e, exportCmd, &options] {
    const exchange::SalesReport kind = kExportReports.at(e->report);
    requireAppliedFilters(exportCmd, kind, e->report);
    auto database = openDatabase(options);
    store::Connection& c = database->mainConnection();
    std::size_t rows = 0;
    if (kind == exchange::SalesReport::Journal) {
      // The format defaults to csv, so a journal export needs --format xml to be given explicitly.
      if (e->format != "xml") throw CLI::ValidationError("--format", "the journal is exported as xml");
      rows = exchange::exportSalesJournal(c, filterOf(*e), e->file);
    } else {
      rows =
          exchange::exportSalesSummary(c, kind, filterOf(*e), e->file, exchange::exportFormatOf(e->format));
    }
    std::cout << Exception::formatCatalog(Id::str_sales_exported, static_cast<int>(rows)) << '\n';
  });

  auto ch = std::make_shared<ChartOptions>();
  CLI::App* chartCmd = sales->add_subcommand(
      "chart",
      "Draw the net sales by hour of day, day, department, group or the top ten PLUs to a PNG or PDF file");
  std::vector<std::string> kinds;
  // The allowed --by values are the names in kChartKinds, which is what lets chart dereference
  // chartKindNamed without a check.
  for (const auto& k : exchange::kChartKinds) kinds.emplace_back(k.name);
  chartCmd->add_option("--by", ch->by, "hour, day, department, group or plu")
      ->required()
      ->check(CLI::IsMember(kinds));
  chartCmd->add_option("--out", ch->out, "The file to write: FILE.png or FILE.pdf")->required();
  addReportOptions(chartCmd, *ch, [](const char*) { return true; });
  chartCmd->callback([ch, &options] { chart(*ch, options); });

  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* importCmd =
      sales->add_subcommand("import-xml", "Read transactions from XML files (one commit per file)");
  // Each file must exist before the command runs.
  importCmd->add_option("file", *files, "XML files")->required()->check(CLI::ExistingFile);
  importCmd->callback([files, &options] {
    auto database = openDatabase(options);
    const auto imported = exchange::importSalesXml(database->mainConnection(), *files);
    std::cout << Exception::formatCatalog(Id::str_sales_imported, static_cast<int>(imported)) << '\n';
  });

  auto d = std::make_shared<ReportOptions>();
  CLI::App* deleteCmd = sales->add_subcommand("delete", "Delete the transactions of a time range");
  addRangeOptions(deleteCmd, *d);
  deleteCmd->callback([d, &options] {
    // The delete uses only the range, and it is checked before the database is opened.
    const exchange::SalesFilter f = filterOf(*d);
    auto database = openDatabase(options);
    const auto deleted = exchange::deleteSales(database->mainConnection(), f.begin, f.end);
    std::cout << Exception::formatCatalog(Id::str_sales_deleted, static_cast<int>(deleted)) << '\n';
  });
}

}  // namespace steelyard::cli

// steelyard-cli sales ...: collection of the scales' sales into the
// database through the job runner.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/run_support.h"
#include "core/content/sale_jobs.h"
#include "core/i18n/error.h"
#include "core/jobs/job_runner.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/scale_list.h"

namespace steelyard::cli {

namespace {

using mainconsts::Id;

struct CollectOptions {
  std::vector<int> scales;
  bool all = false;
  bool cycle = false;
  // recollect
  std::optional<std::int64_t> serial;
  std::string from;
  std::string to;
  int customer = 0;
};

std::shared_ptr<store::Database> openDatabase(const Options& options) {
  const auto folder = store::DataFolder::locate(options.home);
  auto database = std::make_shared<store::Database>(folder.databaseFile());
  database->upgradeDatabase();
  return database;
}

store::ScaleList chosenScales(store::Database& database, const CollectOptions& o) {
  store::Connection& c = database.mainConnection();
  store::ScaleList list;
  if (o.all) list = store::selectableScales(c);
  for (int number : o.scales) {
    const auto address = store::scaleAddress(c, number);
    if (!address) throw Exception::fromCatalog(Id::err_store_scale_not_found, number);
    list.push_back({number, *address});
  }
  if (list.empty()) throw Exception::fromCatalog(Id::err_message_noanyscale_selected);
  return list;
}

link::DateTime saleTimeOption(const std::string& text, bool endOfDay) {
  const auto t = content::parseSaleTime(text, endOfDay);
  if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
  return *t;
}

// Runs the job class on every chosen scale; 0 when every job succeeded.
int runSaleJobs(const jobs::JobClass& jobClass, const store::ScaleList& scales, const jobs::JobValue& data,
                const Options& options) {
  jobs::QueuedDispatcher dispatcher;
  jobs::JobRunner runner(dispatcher, loadJobSettings(options));
  ProgressView view(runner.bars());
  int failed = 0;
  int ended = 0;
  runner.onLogLine = [](const std::string& line) { std::cout << line << std::endl; };
  runner.onJobEnded = [&](const jobs::JobOutcome& outcome) {
    ++ended;
    if (!outcome.succeeded) ++failed;
  };
  InterruptScope interrupt;
  runner.RunJobsOnScales(jobClass, scales, data, {});
  const bool interrupted = driveRunner(runner, view, interrupt);
  return (ended == static_cast<int>(scales.size()) && failed == 0 && !interrupted) ? 0 : 1;
}

int collect(const CollectOptions& o, const Options& options) {
  auto database = openDatabase(options);
  const store::ScaleList scales = chosenScales(*database, o);
  const jobs::JobClass jobClass = o.cycle ? jobs::jobClass<content::TUploadSaleDataCYCLEThread>()
                                          : jobs::jobClass<content::TUploadSaleDataThread>();
  return runSaleJobs(jobClass, scales, database, options);
}

int recollect(const CollectOptions& o, const Options& options) {
  auto request = std::make_shared<content::ReUploadRequest>();
  request->customerNo = o.customer;
  if (o.serial) {
    request->mode = content::ReUploadRequest::BySerialNo;
    request->serialNo = *o.serial;
  } else {
    if (o.from.empty() || o.to.empty()) throw CLI::ValidationError("--serial", "give --serial, or --from and --to");
    request->mode = content::ReUploadRequest::ByTimeRange;
    request->begin = saleTimeOption(o.from, false);
    request->end = saleTimeOption(o.to, true);
  }
  request->database = openDatabase(options);
  const store::ScaleList scales = chosenScales(*request->database, o);
  return runSaleJobs(jobs::jobClass<content::TReUploadSaleDataThread>(), scales, request, options);
}

void addScaleOptions(CLI::App* cmd, CollectOptions& o) {
  cmd->add_option("--scale", o.scales, "Scale number from the database (repeatable)");
  cmd->add_flag("--all", o.all, "Every enabled scale of the database");
}

}  // namespace

void registerSalesCommands(CLI::App& app, Options& options) {
  CLI::App* sales = app.add_subcommand("sales", "Sales: collection from the scales, reports, exports");
  sales->require_subcommand(1);

  auto c = std::make_shared<CollectOptions>();
  CLI::App* collectCmd = sales->add_subcommand("collect", "Collect the sales of the chosen scales (file 48)");
  addScaleOptions(collectCmd, *c);
  collectCmd->add_flag("--cycle", c->cycle, "Collect again every 30 seconds until Ctrl-C");
  collectCmd->callback([c, &options] { options.exitCode = collect(*c, options); });

  auto r = std::make_shared<CollectOptions>();
  CLI::App* recollectCmd =
      sales->add_subcommand("recollect", "Ask the scales to offer sales again (by serial number or time range), "
                                         "then collect them");
  addScaleOptions(recollectCmd, *r);
  recollectCmd->add_option("--serial", r->serial, "Serial number of the transaction")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{99999999}));
  recollectCmd->add_option("--from", r->from, "Begin, YYYY-MM-DD[ HH:NN:SS]");
  recollectCmd->add_option("--to", r->to, "End, YYYY-MM-DD[ HH:NN:SS]");
  recollectCmd->add_option("--customer", r->customer, "Customer number of the request")->check(CLI::Range(0, 255));
  recollectCmd->callback([r, &options] { options.exitCode = recollect(*r, options); });
}

}  // namespace steelyard::cli

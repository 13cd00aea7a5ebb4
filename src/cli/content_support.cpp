/*
 * Gives the scale commands their shared plumbing: choosing scales, opening the station's database,
 * loading and editing the settings files, and running jobs. Jobs run through drive, which builds a
 * JobRunner with the run's settings and a progress view. It records transfers in the audit trail
 * and maps the result to an exit code through RunTally. useStationConfig installs the loaded
 * settings as the content jobs' settings, so it must be called before a job that reads them is
 * run. Receiving relies on this: the job writes into that object, and the received part is merged
 * into a fresh load afterwards.
 */
#include "cli/content_support.h"

#include <iostream>
#include <set>

#include "cli/run_support.h"
#include "core/content/station_config.h"
#include "core/i18n/error.h"
#include "core/jobs/job_runner.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/settings_update.h"
#include "core/store/transaction_guard.h"

namespace steelyard::cli {

using mainconsts::Id;

// With many=false, --all is not offered and --scale takes exactly one value and is required.
void ScaleChoice::addTo(CLI::App* command, bool many) {
  if (many) {
    command->add_option("--scale", scales, "Scale number (repeatable)");
    command->add_flag("--all", all, "Every enabled scale");
  } else {
    command->add_option("--scale", scales, "Scale number")->required()->expected(1);
  }
}

// folder is initialized before database, as the header declares them, because the database path
// comes from the folder. The folders are made before the database file is created. The config is
// loaded last and becomes the jobs' settings.
ContentStation::ContentStation(const Options& options)
    : folder(store::DataFolder::locate(options.home)),
      database(std::make_shared<store::Database>(folder.databaseFile())) {
  folder.ensureFolders();
  database->CreateDatabaseIfMissing();
  config = useStationConfig(options);
}

// The database is opened and upgraded on every call and closed when the call returns. The
// Connection must not be kept beyond use.
void withDatabase(const Options& options, const std::function<void(store::Connection&)>& use) {
  const auto folder = store::DataFolder::locate(options.home);
  store::Database database(folder.databaseFile());
  database.upgradeDatabase();
  use(database.mainConnection());
}

// Without --all or --scale, the list is empty and the database is not opened. Scales from --all
// come first, then the named scales in the order typed, each added once. For example, --all giving
// 1 and 2, plus --scale 2 --scale 5, yields 1, 2, 5. A named scale without an address raises
// err_store_scale_not_found.
store::ScaleList scalesOf(const Options& options, const ScaleChoice& choice) {
  store::ScaleList list;
  if (choice.all || !choice.scales.empty()) {
    withDatabase(options, [&](store::Connection& c) {
      if (choice.all) list = store::selectableScales(c);
      // A scale named twice (or also by --all) gets one job.
      std::set<int> listed;
      for (const auto& entry : list) listed.insert(entry.scaleNo);
      for (int number : choice.scales) {
        const auto address = store::scaleAddress(c, number);
        if (!address) throw Exception::fromCatalog(Id::err_store_scale_not_found, number);
        if (listed.insert(number).second) list.push_back({number, *address});
      }
    });
  }
  return list;
}

store::ScaleList chosenScales(const Options& options, const ScaleChoice& choice) {
  store::ScaleList list = scalesOf(options, choice);
  if (list.empty()) throw Exception::fromCatalog(Id::err_message_noanyscale_selected);
  return list;
}

// loadFromFileOrRaise throws on a damaged config.dat before anything is installed. The returned
// object is the same one the jobs now read.
std::shared_ptr<store::TXDBConfig> useStationConfig(const Options& options) {
  auto config = std::make_shared<store::TXDBConfig>();
  config->loadFromFileOrRaise(store::DataFolder::locate(options.home).configFile().string());
  content::setStationConfig(config);
  return config;
}

std::shared_ptr<store::TLOGOConfig> useStationLogos(const Options& options) {
  auto logos = std::make_shared<store::TLOGOConfig>();
  logos->loadFromFileOrRaise(store::DataFolder::locate(options.home).logoConfigFile().string());
  content::setStationLogos(logos);
  return logos;
}

// Unlike withDatabase, this makes the folders and creates the database file when it is missing. It
// returns a shared database that the caller or runner keeps open.
std::shared_ptr<store::Database> trailDatabase(const Options& options) {
  const auto folder = store::DataFolder::locate(options.home);
  folder.ensureFolders();
  auto database = std::make_shared<store::Database>(folder.databaseFile());
  database->CreateDatabaseIfMissing();
  return database;
}

void recordTransfers(jobs::JobRunner& runner, const Options& options) {
  runner.recordTransfersIn(trailDatabase(options));
}

namespace {

// Runs the jobs `start` launches (`jobs` of them); the exit code.
int drive(const Options& options, std::size_t jobs, const std::function<void(jobs::JobRunner&)>& start,
          const std::function<void(const jobs::JobOutcome&)>& ended = {}) {
  jobs::QueuedDispatcher dispatcher;
  std::vector<std::string> notes;
  // loadJobSettings may add notes to the vector. They are logged below, after onLogLine is set, so
  // they reach stdout with the rest of the log.
  jobs::JobRunner runner(dispatcher, loadJobSettings(options, notes));
  recordTransfers(runner, options);
  ProgressView view(runner.bars());
  runner.onLogLine = [](const std::string& line) { std::cout << line << std::endl; };
  for (const std::string& note : notes) runner.AddLogLine(note);
  const RunTally tally(runner, jobs);
  if (ended) {
    // The handler in place at this point runs first, then ended. ended is captured by reference
    // and stays valid because drive does not return until the run has ended.
    runner.onJobEnded = [tallied = runner.onJobEnded, &ended](const jobs::JobOutcome& outcome) {
      tallied(outcome);
      ended(outcome);
    };
  }
  // The interrupt scope is set up before start, so Ctrl-C is handled even while the jobs are being
  // launched.
  InterruptScope interrupt;
  start(runner);
  return tally.exitCode(driveRunner(runner, view, interrupt));
}

}  // namespace

// The tally expects one job per scale, so the count passed to drive is scales.size().
int runOnScales(const Options& options, const jobs::JobClass& job, const store::ScaleList& scales,
                const jobs::JobValue& data, const jobs::JobValue& param,
                const std::function<void(const jobs::JobOutcome&)>& ended) {
  return drive(
      options, scales.size(),
      [&](jobs::JobRunner& runner) { runner.RunJobsOnScales(job, scales, data, param); }, ended);
}

int runOnOneScale(const Options& options, const jobs::JobClass& job, const store::ScaleListEntry& scale,
                  const jobs::JobValue& data, const jobs::JobValue& param) {
  // Through the runner's job list, so the bar, the log and Ctrl-C work as
  // for every other run.
  return runOnScales(options, job, {scale}, data, param);
}

// Each call loads config.dat, applies change, and saves it under the lock. Changes made in between
// by others are not lost.
void editConfig(const Options& options, const std::function<void(store::TXDBConfig&)>& change) {
  store::updateSettingsFile<store::TXDBConfig>(store::DataFolder::locate(options.home).configFile(), change);
}

// The detail is prefixed with "ADDR: <address>; ", so the row names the scale written to.
void recordScaleWrite(const Options& options, const std::string& address, std::string_view subject,
                      const std::string& detail) {
  // As a job's transfer: the station's database is made when there is none.
  const auto database = trailDatabase(options);
  const std::string text = "ADDR: " + address + "; " + detail;
  store::recordAudit(
      database->mainConnection(),
      {.kind = store::AuditKind::Transfer, .subject = subject, .action = "done", .detail = text});
}

// The audit row is inserted inside the load-change-save, with the detail the change just set. The
// transaction commits only after editConfig returns. If change, recordAudit or the save throws,
// commit is never reached.
void editConfigRecorded(const Options& options, store::AuditEntry entry,
                        const std::function<void(store::TXDBConfig&, std::string& detail)>& change) {
  withDatabase(options, [&](store::Connection& c) {
    store::TransactionGuard tx(c);
    std::string detail;
    editConfig(options, [&](store::TXDBConfig& config) {
      change(config, detail);
      entry.detail = detail;
      store::recordAudit(c, entry);
    });
    tx.commit();
  });
}

void editLogos(const Options& options, const std::function<void(store::TLOGOConfig&)>& change) {
  store::updateSettingsFile<store::TLOGOConfig>(store::DataFolder::locate(options.home).logoConfigFile(),
                                                change);
}

// The settings are loaded and installed as the job's settings before prepare runs, so prepare
// edits the object the job writes into. The merge goes into a fresh load under the lock, and only
// after a completed run. A failed or interrupted receive leaves config.dat untouched.
int receiveIntoConfig(const Options& options, const jobs::JobClass& job, const ScaleChoice& choice,
                      const std::function<void(store::TXDBConfig&, const store::TXDBConfig&)>& merge,
                      const std::function<void(store::TXDBConfig&)>& prepare) {
  const auto scales = chosenScales(options, choice);
  const auto received = useStationConfig(options);
  if (prepare) prepare(*received);
  const int exitCode = runOnOneScale(options, job, scales.front());
  if (completed(exitCode)) editConfig(options, [&](store::TXDBConfig& stored) { merge(stored, *received); });
  return exitCode;
}

// Both subcommands share one ScaleChoice; only one of them runs per invocation. send accepts many
// scales and --all, while receive takes exactly one scale.
void addSendReceive(CLI::App* cmd, Options& options, std::shared_ptr<ScaleChoice> choice, jobs::JobClass send,
                    jobs::JobClass receive, const char* sendHelp, const char* receiveHelp,
                    std::function<void(store::TXDBConfig& stored, const store::TXDBConfig& received)> merge) {
  auto* sendCmd = cmd->add_subcommand("send", sendHelp);
  choice->addTo(sendCmd);
  sendCmd->callback([&options, choice, send = std::move(send)] {
    const auto scales = chosenScales(options, *choice);
    // The returned config is discarded, but the call has already made it the jobs' settings, so
    // send sends config.dat as stored.
    useStationConfig(options);
    options.exitCode = runOnScales(options, send, scales);
  });
  auto* receiveCmd = cmd->add_subcommand("receive", receiveHelp);
  choice->addTo(receiveCmd, false);
  receiveCmd->callback([&options, choice, receive = std::move(receive), merge = std::move(merge)] {
    options.exitCode = receiveIntoConfig(options, receive, *choice, merge);
  });
}

void addScalesJob(CLI::App* cmd, Options& options, const char* name, const char* help, jobs::JobClass job,
                  bool withDatabase) {
  auto choice = std::make_shared<ScaleChoice>();
  auto* jobCmd = cmd->add_subcommand(name, help);
  choice->addTo(jobCmd);
  // The ContentStation is built even without withDatabase, because it also installs the station's
  // settings for the job.
  jobCmd->callback([&options, choice, job = std::move(job), withDatabase] {
    const store::ScaleList scales = chosenScales(options, *choice);
    ContentStation station(options);  // also the settings the job reads
    options.exitCode =
        runOnScales(options, job, scales, withDatabase ? jobs::JobValue(station.database) : jobs::JobValue());
  });
}

void addDatabaseReceive(CLI::App* cmd, Options& options, const char* help, jobs::JobClass job) {
  auto choice = std::make_shared<ScaleChoice>();
  auto* receiveCmd = cmd->add_subcommand("receive", help);
  choice->addTo(receiveCmd, false);
  // Exactly one scale is chosen. The station's database is the job's Data, so the job writes what
  // it receives into it.
  receiveCmd->callback([&options, choice, job = std::move(job)] {
    const auto scale = chosenScales(options, *choice).front();
    ContentStation station(options);
    options.exitCode = runOnOneScale(options, job, scale, jobs::JobValue(station.database));
  });
}

}  // namespace steelyard::cli

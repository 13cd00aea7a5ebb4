#pragma once
// What the commands of the scale documents share: the scales chosen by
// --scale/--all, sending from the settings as stored, receiving into them
// (the received part merged into config.dat under the data folder's lock)
// and editing them under that lock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/run_support.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/jobs/job_value.h"
#include "core/link/amount.h"
#include "core/store/audit_trail.h"
#include "core/store/connection.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/logo_config.h"
#include "core/store/scale_list.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

// --scale N (repeatable) and --all on a command.
struct ScaleChoice {
  std::vector<int> scales;
  bool all = false;
  void addTo(CLI::App* command, bool many = true);
};

// The chosen scales from the database, in the order chosen, each once
// (none: empty).
store::ScaleList scalesOf(const Options& options, const ScaleChoice& choice);
// The same; raises "没有选中电子秤!" for none.
store::ScaleList chosenScales(const Options& options, const ScaleChoice& choice);

// The station's database (folders made, created or upgraded) and its
// settings, which also become the settings object the content jobs read.
// The database is shared: it is the Data of the jobs that read or write it.
struct ContentStation {
  explicit ContentStation(const Options& options);
  store::Connection& conn() { return database->mainConnection(); }

  store::DataFolder folder;
  std::shared_ptr<store::Database> database;
  std::shared_ptr<store::TXDBConfig> config;
};

// Runs a database query (opened and upgraded for the call).
void withDatabase(const Options& options, const std::function<void(store::Connection&)>& use);

// config.dat and logocfg.dat as stored (raising for a damaged file), made
// the settings the content jobs read.
std::shared_ptr<store::TXDBConfig> useStationConfig(const Options& options);
std::shared_ptr<store::TLOGOConfig> useStationLogos(const Options& options);

// The station's database for writing its audit trail: folders made,
// created when missing, upgraded.
std::shared_ptr<store::Database> trailDatabase(const Options& options);
// The runner's jobs leave their transfer rows in the station's audit trail.
void recordTransfers(jobs::JobRunner& runner, const Options& options);

// One job per scale under the runner, run log on stdout, bars on stderr;
// the exit code (RunTally). `ended` sees each job's outcome as it ends.
int runOnScales(const Options& options, const jobs::JobClass& job, const store::ScaleList& scales,
                const jobs::JobValue& data = {}, const jobs::JobValue& param = {},
                const std::function<void(const jobs::JobOutcome&)>& ended = {});
// One job on one scale, waited for; the exit code (completed(): what it
// received may be kept).
int runOnOneScale(const Options& options, const jobs::JobClass& job, const store::ScaleListEntry& scale,
                  const jobs::JobValue& data = {}, const jobs::JobValue& param = {});

// Load-change-save of config.dat / logocfg.dat under the lock.
void editConfig(const Options& options, const std::function<void(store::TXDBConfig&)>& change);
// The audit row of a write to a scale made outside the jobs (a record, a
// file image, an SQL statement): kind transfer, action "done".
void recordScaleWrite(const Options& options, const std::string& address, std::string_view subject,
                      const std::string& detail);

// As editConfig, with one audit row (`entry`; its detail as the change
// sets it) in one transaction with the save: both or neither.
void editConfigRecorded(const Options& options, store::AuditEntry entry,
                        const std::function<void(store::TXDBConfig&, std::string& detail)>& change);
void editLogos(const Options& options, const std::function<void(store::TLOGOConfig&)>& change);

// Receives into the stored settings: loads them as the job's settings,
// runs the job on one scale and, when it completed, applies `merge` (which
// copies the received part from the job's object) to a fresh load under
// the lock. Returns the exit code.
// `prepare` may empty the part first, so that only what the scale sent is merged.
int receiveIntoConfig(
    const Options& options, const jobs::JobClass& job, const ScaleChoice& choice,
    const std::function<void(store::TXDBConfig& stored, const store::TXDBConfig& received)>& merge,
    const std::function<void(store::TXDBConfig& received)>& prepare = {});

// "send" (from the settings to the chosen scales) and "receive" (from one
// scale, merged into the settings by `merge`) under cmd, both taking `choice`.
void addSendReceive(CLI::App* cmd, Options& options, std::shared_ptr<ScaleChoice> choice, jobs::JobClass send,
                    jobs::JobClass receive, const char* sendHelp, const char* receiveHelp,
                    std::function<void(store::TXDBConfig& stored, const store::TXDBConfig& received)> merge);
// A command `name` that runs `job` on the chosen scales, with the station's
// database as its Data when `withDatabase` (a download from the database).
void addScalesJob(CLI::App* cmd, Options& options, const char* name, const char* help, jobs::JobClass job,
                  bool withDatabase = true);
// "receive": `job` reads one scale's file into the station's database.
void addDatabaseReceive(CLI::App* cmd, Options& options, const char* help, jobs::JobClass job);

// A range of the command line (--from, --to) whose end lies before its
// begin is refused, naming both as typed.
template <typename Point>
void requireForwardRange(const Point& begin, const Point& end, const std::string& from,
                         const std::string& to) {
  if (end < begin) throw Exception::fromCatalog(mainconsts::Id::err_range_backwards, from, to);
}

}  // namespace steelyard::cli

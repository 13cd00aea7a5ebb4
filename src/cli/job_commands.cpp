// steelyard-cli job list | job run JOBNAME ...: any registered job on the
// chosen scales through the core's job runner, its progress on stderr and
// its run log on stdout. Ctrl-C stops every job cleanly (a file being
// written still ends with its end marker).
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/run_support.h"
#include "core/i18n/error.h"
#include "core/jobs/job_registry.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/station_settings.h"
#include "core/jobs/stream_target.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/scale_list.h"
#include "core/store/xdb_productor.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::jobs;
using mainconsts::Id;

struct JobRunOptions {
  std::string job;
  std::vector<int> scales;
  std::vector<std::string> addresses;
  bool all = false;
  std::string file;
  std::string record;
  std::string path;
  std::optional<int> threadCount;
  std::optional<double> interval;
};

// Decimal or 0x-hex, within [min, max]; otherwise the catalog's error.
std::int64_t parseNumber(const std::string& text, std::int64_t min, std::int64_t max, Id error) {
  try {
    std::size_t used = 0;
    const bool hexText = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long v = std::stoll(hexText ? text.substr(2) : text, &used, hexText ? 16 : 10);
    if (used + (hexText ? 2 : 0) == text.size() && v >= min && v <= max) return v;
  } catch (const std::exception&) {
  }
  throw Exception::fromCatalog(error);
}

// The chosen scales: database numbers, then bare addresses (number 0), or
// every enabled scale.
store::ScaleList chooseScales(const JobRunOptions& o, const Options& options) {
  store::ScaleList list = scalesOf(options, {o.scales, o.all});
  // An address named twice, or also as a chosen scale's, is one scale: one job.
  for (const std::string& address : o.addresses)
    if (std::ranges::none_of(list, [&](const store::ScaleListEntry& e) { return e.address == address; }))
      list.push_back({0, address});
  if (list.empty()) throw Exception::fromCatalog(Id::err_message_noanyscale_selected);
  return list;
}

// The station's settings with this run's overrides (--retries and
// --deadline are the program's, read by loadJobSettings).
JobSettings settingsFor(const JobRunOptions& o, const Options& options, std::vector<std::string>& notes) {
  JobSettings s = loadJobSettings(options, notes);
  if (o.threadCount) s.threadCount = *o.threadCount;
  if (o.interval) s.errorTryInterval = std::chrono::milliseconds(static_cast<long long>(*o.interval * 1000));
  return s;
}

int runJob(const JobRunOptions& o, const Options& options) {
  const RegisteredJob* job = jobRegistry().find(o.job);
  if (!job) throw CLI::ValidationError("job", "no job named \"" + o.job + "\" (see: job list)");

  JobInputs inputs;
  if (job->inputs & NeedsFileNo) {
    if (o.file.empty()) throw CLI::ValidationError("--file", "this job needs --file");
    inputs.fileNo = static_cast<int>(parseNumber(o.file, 1, 255, Id::err_message_input_fileno_error));
  }
  if (job->inputs & NeedsRecordNo) {
    if (o.record.empty()) throw CLI::ValidationError("--record", "this job needs --record");
    inputs.recordNo = parseNumber(o.record, 1, 99999999, Id::err_message_input_recno_error);
  }
  if ((job->inputs & (NeedsSourceFile | NeedsTargetFile)) && o.path.empty())
    throw CLI::ValidationError("--path", "this job needs --path");

  const store::DataFolder folder = store::DataFolder::locate(options.home);
  std::vector<std::string> notes;
  const JobSettings settings = settingsFor(o, options, notes);
  const store::ScaleList scales = chooseScales(o, options);
  if (job->receives() && scales.size() != 1)
    throw CLI::ValidationError("--scale", "a receiving job runs on exactly one scale");

  std::optional<ReceiveFile> target;
  if (job->inputs & NeedsSourceFile) inputs.sourcePath = o.path;
  if (job->receives()) {
    target.emplace(o.path);  // replaced only when the job completed
    inputs.target = target->stream();
  }
  if (job->name == "create-mac") useMacFile(folder);

  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, settings);
  recordTransfers(runner, options);
  // A receiving job carries the file number in its scale-number slot: the
  // progress line shows the scale's number (0 for a bare address).
  ProgressView view(runner.bars(),
                    job->receives() ? std::optional(std::to_string(scales.front().scaleNo)) : std::nullopt);
  runner.onLogLine = [](const std::string& line) { std::cout << line << std::endl; };
  for (const std::string& note : notes) runner.AddLogLine(note);
  const RunTally tally(runner, scales.size());

  InterruptScope interrupt;
  // Data and Param are the same for every scale of a run; the slot may be
  // the scale number or (receiving jobs) the file number.
  store::ScaleList launch;
  for (const auto& entry : scales) launch.push_back({job->bind(entry.scaleNo, inputs).slot, entry.address});
  const JobLaunch first = job->bind(scales.front().scaleNo, inputs);
  runner.RunJobsOnScales(job->jobClass, launch, first.data, first.param);
  const int exitCode = tally.exitCode(driveRunner(runner, view, interrupt));
  if (target && completed(exitCode)) target->save();
  return exitCode;
}

}  // namespace

void registerJobCommands(CLI::App& app, Options& options) {
  CLI::App* jobCmd = app.add_subcommand("job", "Run transfer jobs on scales");
  jobCmd->require_subcommand(1);

  jobCmd->add_subcommand("list", "List the jobs this program can run")->callback([] {
    for (const RegisteredJob& j : jobRegistry().all()) {
      std::string needs;
      if (j.inputs & NeedsFileNo) needs += " --file";
      if (j.inputs & NeedsRecordNo) needs += " --record";
      if (j.inputs & (NeedsSourceFile | NeedsTargetFile)) needs += " --path";
      std::cout << fmt::format("{:<24}{}  ({}){}\n", j.name, j.jobClass.JobCaption(), j.summary,
                               needs.empty() ? "" : ";" + needs);
    }
  });

  auto o = std::make_shared<JobRunOptions>();
  CLI::App* run = jobCmd->add_subcommand("run", "Run one job on the chosen scales");
  run->add_option("job", o->job, "Job name (see: job list)")->required();
  run->add_option("--scale", o->scales, "Scale number from the database (repeatable)");
  run->add_option("--addr", o->addresses, "Scale address, IP or IP:PORT (repeatable)");
  run->add_flag("--all", o->all, "Every enabled scale of the database");
  run->add_option("--file", o->file, "File number (decimal or 0x hex)");
  run->add_option("--record", o->record, "Record number");
  run->add_option("--path", o->path, "PC file to send, or to receive into");
  run->add_option("--thread-count", o->threadCount, "Most jobs running at once (ThreadCount)")
      ->check(CLI::Range(1, 1000));
  run->add_option("--interval", o->interval, "Seconds between attempts (ErrorTryInterval)")
      ->check(CLI::Range(0.0, 86400.0));
  run->callback([o, &options] { options.exitCode = runJob(*o, options); });
}

}  // namespace steelyard::cli

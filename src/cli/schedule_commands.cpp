// plu schedule add|list|cancel and schedule run: PLU changes prepared
// ahead, and the run that applies the due ones and sends them to the scales
// that carry their PLUs.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_schedule.h"
#include "core/exchange/schedule_import.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/store/field_limits.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using mainconsts::Id;
namespace L = store::limits;

struct AddArgs {
  std::int64_t no = 0;
  std::string at;
  std::optional<std::string> price, maxPrice, memberPrice, costPrice, name, status;

  // Each typed value read against its field, so a text that is no number
  // is refused naming the field.
  ScheduledValues values() const {
    ScheduledValues v;
    const std::pair<std::string_view, const std::optional<std::string>*> typed[] = {
        {"SLPRC", &price}, {"MAXSLPRC", &maxPrice}, {"VIPPRC", &memberPrice},
        {"CSPRC", &costPrice}, {"PLUNAME", &name}, {"STATUS", &status}};
    for (const auto& [column, text] : typed)
      if (*text) setScheduledValue(v, column, **text);
    return v;
  }
};

std::string valuesColumn(const ScheduledValues& values) {
  std::string out;
  for (const ValueText& v : valueTexts(values))
    out += (out.empty() ? "" : " ") + std::string(v.column) + "=" + v.text;
  return out;
}

// Applies what is due, then sends the rows above its watermark to every
// scale behind: those that carry a changed PLU and those an earlier run
// left behind (off, or cut short between its commit and its download). A
// scale that fails keeps its watermark, so the next run catches it up.
int runSchedule(const Options& options, const std::optional<std::string>& now) {
  ContentStation station(options);
  const std::size_t behindBefore = scalesBehind(station.conn()).size();
  const ScheduleRun run =
      applyDueChanges(station.conn(), station.folder.configFile(), now ? *now : scheduleTimeNow());
  for (const std::string& line : scheduleRunLines(run)) std::cout << printableText(line) << '\n';
  const store::ScaleList scales = scalesBehind(station.conn());
  std::cout << Exception::formatCatalog(Id::str_schedule_run_sent, static_cast<long long>(run.changeCount()),
                                        static_cast<long long>(scales.size()),
                                        static_cast<long long>(std::min(behindBefore, scales.size())))
            << std::endl;
  const int sent = scales.empty() ? kExitDone
                                  : runOnScales(options, jobs::jobClass<TDownloadPLUUpdateThread>(), scales,
                                                jobs::JobValue(station.database));
  // A refused change (named above) did not take effect: a failure. A
  // dropped one is a skipped record of the run.
  if (!run.refused.empty()) return kExitFailed;
  return sent == kExitDone && !run.dropped.empty() ? kExitSkipped : sent;
}

}  // namespace

void registerScheduleCommands(CLI::App& app, Options& options) {
  auto* schedule =
      app.get_subcommand("plu")->add_subcommand("schedule", "PLU changes that take effect later");
  schedule->require_subcommand(1);

  auto a = std::make_shared<AddArgs>();
  auto* add = schedule->add_subcommand("add", "Schedule new values of a PLU; what is not given stays");
  add->add_option("--no", a->no, "PLUNO")->required();
  add->add_option("--at", a->at, "When it takes effect: \"YYYY-MM-DD HH:NN\"")->required();
  add->add_option("--price", a->price, "SLPRC, unit price");
  add->add_option("--max-price", a->maxPrice, "MAXSLPRC");
  add->add_option("--member-price", a->memberPrice, "VIPPRC");
  add->add_option("--cost-price", a->costPrice, "CSPRC, cost price");
  add->add_option("--name", a->name, "PLUNAME");
  add->add_option("--status", a->status, "STATUS " + L::STATUS.range() + " (bits)");
  add->callback([&options, a] {
    ContentStation station(options);
    const std::int64_t id =
        addScheduledChange(station.conn(), station.folder.configFile(), a->no, a->at, a->values());
    std::cout << "scheduled change " << id << ": PLU " << a->no << " at " << scheduleTime(a->at) << '\n';
  });

  auto due = std::make_shared<bool>(false);
  auto* list = schedule->add_subcommand("list", "The pending changes, by time");
  list->add_flag("--due", *due, "Only those due now (else also those refused when they fell due)");
  list->callback([&options, due] {
    ContentStation station(options);
    std::vector<std::vector<std::string>> rows;
    const auto add = [&](const ScheduledChange& c) {
      rows.push_back({std::to_string(c.id), std::to_string(c.PLUNO), c.dueAt, printableText(valuesColumn(c.values)),
                      c.scheduledBy, c.scheduledAt, printableText(c.reason)});
    };
    for (const ScheduledChange& c :
         pendingChanges(station.conn(), 0, *due ? std::optional(scheduleTimeNow()) : std::nullopt))
      add(c);
    if (!*due)
      for (const ScheduledChange& c : refusedChanges(station.conn())) add(c);
    printTable({"ID", "PLUNO", "DUEAT", "VALUES", "SCHEDULEDBY", "SCHEDULEDAT", "REFUSED"}, rows);
  });

  auto file = std::make_shared<std::string>();
  auto* import = schedule->add_subcommand(
      "import", "Schedule the changes of a file, one a line: PLUNO,YYYY-MM-DD HH:NN,FIELD=VALUE[,...]");
  import->add_option("FILE", *file, "The file (system code page)")->required();
  import->callback([&options, file] {
    ContentStation station(options);
    const std::size_t kept = exchange::importScheduledChanges(station.conn(), station.folder.configFile(), *file);
    std::cout << Exception::formatCatalog(Id::str_schedule_imported, static_cast<long long>(kept)) << '\n';
  });

  auto id = std::make_shared<std::int64_t>(0);
  auto* cancel = schedule->add_subcommand("cancel", "Cancel a pending change");
  cancel->add_option("ID", *id, "Its number (plu schedule list)")->required();
  cancel->callback([&options, id] {
    ContentStation station(options);
    cancelScheduledChange(station.conn(), *id);
  });

  auto now = std::make_shared<std::optional<std::string>>();
  auto* run = app.add_subcommand("schedule", "Scheduled PLU changes")
                  ->require_subcommand(1)
                  ->add_subcommand("run",
                                   "Apply every due change (one transaction), then send the changed PLUs to "
                                   "the scales that carry them");
  run->add_option("--now", *now, "The time taken as now: \"YYYY-MM-DD HH:NN:SS\" (tests, catching up)");
  run->callback([&options, now] { options.exitCode = runSchedule(options, *now); });
}

}  // namespace steelyard::cli

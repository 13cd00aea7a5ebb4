#include "cli/content_support.h"

#include <iostream>

#include "cli/run_support.h"
#include "core/content/station_config.h"
#include "core/i18n/error.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/station_settings.h"

namespace steelyard::cli {

using mainconsts::Id;

void addScaleChoice(CLI::App* command, ScaleChoice& choice) {
  command->add_option("--scale", choice.scales, "Scale number from the database (repeatable)");
  command->add_flag("--all", choice.all, "Every enabled scale of the database");
}

ContentStation::ContentStation(const Options& options)
    : folder(store::DataFolder::locate(options.home)),
      database(std::make_shared<store::Database>(folder.databaseFile())),
      config(std::make_shared<store::TXDBConfig>()) {
  folder.ensureFolders();
  database->CreateDatabaseIfMissing();
  config->loadFromFileOrRaise(folder.configFile().string());
  content::setStationConfig(config);
}

store::ScaleList ContentStation::scales(const ScaleChoice& choice) {
  store::ScaleList list;
  if (choice.all) list = store::selectableScales(conn());
  for (int number : choice.scales) {
    const auto address = store::scaleAddress(conn(), number);
    if (!address) throw Exception::fromCatalog(Id::err_store_scale_not_found, number);
    list.push_back({number, *address});
  }
  if (list.empty()) throw Exception::fromCatalog(Id::err_message_noanyscale_selected);
  return list;
}

int runContentJobs(const Options& /*options*/, ContentStation& station, const jobs::JobClass& jobClass,
                   const store::ScaleList& scales, const jobs::JobValue& param, std::optional<std::uint8_t> fileSlot,
                   const std::function<void()>& created) {
  jobs::QueuedDispatcher dispatcher;
  jobs::JobRunner runner(dispatcher, jobs::jobSettingsFrom(*station.config));
  ProgressView view(runner.bars());
  int failed = 0;
  int ended = 0;
  runner.onLogLine = [](const std::string& line) { std::cout << line << std::endl; };
  runner.onJobEnded = [&](const jobs::JobOutcome& outcome) {
    ++ended;
    if (!outcome.succeeded) ++failed;
  };
  InterruptScope interrupt;
  store::ScaleList launch = scales;
  if (fileSlot)
    for (auto& entry : launch) entry.scaleNo = *fileSlot;
  runner.RunJobsOnScales(jobClass, launch, jobs::JobValue(station.database), param);
  if (created) created();
  const bool interrupted = driveRunner(runner, view, interrupt);
  return (ended == static_cast<int>(scales.size()) && failed == 0 && !interrupted) ? 0 : 1;
}

}  // namespace steelyard::cli

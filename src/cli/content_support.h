#pragma once
// What the content commands (plu, tax, origin, brand, ...) share: the
// station's database and settings for the run, the --scale/--all choice,
// and a run of one job class on the chosen scales with progress on stderr,
// the run log on stdout and exit 0 only when every job succeeded.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "core/jobs/job_class.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/scale_list.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

struct ScaleChoice {
  std::vector<int> scales;
  bool all = false;
};
// --scale N (repeatable) and --all (every enabled scale).
void addScaleChoice(CLI::App* command, ScaleChoice& choice);

// The data folder, its database (created or upgraded) and its settings,
// which also become the settings object the content jobs read.
struct ContentStation {
  explicit ContentStation(const Options& options);
  // The chosen scales; "没有选中电子秤!" when none.
  store::ScaleList scales(const ScaleChoice& choice);
  store::Connection& conn() { return database->mainConnection(); }

  store::DataFolder folder;
  std::shared_ptr<store::Database> database;
  std::shared_ptr<store::TXDBConfig> config;
};

// Runs the job class once per scale with the database as Data. fileSlot:
// receiving jobs take this file number in the scale-number slot. Answers
// the exit code. `created` runs right after the jobs have been created.
int runContentJobs(const Options& options, ContentStation& station, const jobs::JobClass& jobClass,
                   const store::ScaleList& scales, const jobs::JobValue& param = {},
                   std::optional<std::uint8_t> fileSlot = std::nullopt,
                   const std::function<void()>& created = {});

}  // namespace steelyard::cli

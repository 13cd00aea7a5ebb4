// fleet backup and fleet restore: every file a scale holds that the station
// knows, kept in a folder per scale and written back to a (replacement) scale.
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/scale_backup.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using mainconsts::Id;
namespace fs = std::filesystem;

struct BackupArgs {
  ScaleChoice choice;
  std::string to;
};

int backup(const Options& options, const BackupArgs& a) {
  const auto scales = chosenScales(options, a.choice);
  // Each run gets its own folder under --to, named from the current time; its path is printed
  // before any scale is read.
  const fs::path run = fs::path(a.to) / backupRunName(std::time(nullptr));
  std::cout << run.string() << '\n';
  std::vector<jobs::JobOutcome> outcomes;
  // The callback collects each scale's outcome as its job ends, to be matched to the scales
  // afterwards.
  const int exitCode = runOnScales(options, jobs::jobClass<TBackupScaleThread>(), scales, run.string(), {},
                                   [&](const jobs::JobOutcome& o) { outcomes.push_back(o); });
  // A scale whose job never ended (Ctrl-C) has no outcome: it is not backed up.
  std::vector<std::vector<std::string>> rows;
  for (const auto& scale : scales) {
    // The outcome is matched to the scale by scale number.
    const auto o = std::ranges::find(outcomes, scale.scaleNo, &jobs::JobOutcome::scaleNo);
    // Default text for a scale with no outcome; it stays when a failure carries no error text.
    std::string outcome = std::string(mainconsts::text(Id::err_message_function_stopped));
    // Success shows the scale's backup folder inside the run folder; a failure with error text
    // shows that text after the error label.
    if (o != outcomes.end() && o->succeeded)
      outcome = (run / backupFolderName(scale.scaleNo, scale.address)).string();
    else if (o != outcomes.end() && !o->lastError.empty())
      outcome = std::string(mainconsts::text(Id::str_barstate_error)) + ": " + o->lastError;
    rows.push_back({std::to_string(scale.scaleNo), scale.address, outcome});
  }
  printTable({std::string(mainconsts::text(Id::str_cfg_lbl_ScaleID)),
              std::string(mainconsts::text(Id::str_caption_edt_ADDR)),
              std::string(mainconsts::text(Id::str_fleet_outcome))},
             rows);
  // The exit code comes from the runner, not from the table.
  return exitCode;
}

struct RestoreArgs {
  ScaleChoice choice;
  std::string from;
  bool dryRun = false;
};

int restore(const Options& options, const RestoreArgs& a) {
  // Every file is checked against the manifest before any scale is touched.
  auto backup = std::make_shared<const ScaleBackup>(loadBackup(a.from));
  // Only the first chosen scale is restored.
  const auto scale = chosenScales(options, a.choice).front();
  // A backup taken from another scale number or address only gives a warning on stderr; the
  // restore still goes ahead.
  if (backup->scaleNo != scale.scaleNo || backup->address != scale.address)
    std::cerr << Exception::formatCatalog(Id::str_restore_other_scale,
                                          static_cast<long long>(backup->scaleNo), backup->address,
                                          static_cast<long long>(scale.scaleNo), scale.address)
              << '\n';
  // A dry run prints the plan and returns before any job starts.
  if (a.dryRun) {
    for (const std::string& line : restorePlan(*backup)) std::cout << line << '\n';
    return kExitDone;
  }
  return runOnOneScale(options, jobs::jobClass<TRestoreScaleThread>(), scale, backup, trailDatabase(options));
}

}  // namespace

void registerFleetCommands(CLI::App& app, Options& options) {
  auto* fleet = app.add_subcommand("fleet", "Back up and restore whole scales");
  fleet->require_subcommand(1);

  auto b = std::make_shared<BackupArgs>();
  auto* backupCmd = fleet->add_subcommand(
      "backup",
      "Read every file the station reads or writes as records (the environment, market and hardware "
      "documents, parameters, function keys, user-defined barcodes, departments, groups, tax, origins, "
      "brands, PLUs and their images, promotions, shop names, texts, keys, label formats, logos, media, "
      "scroll "
      "messages, clerks) from each scale into DIR/<date-time>/<scale>-<address>/; not kept: sales, the "
      "scale's clock, logs, firmware and the picture and video files");
  b->choice.addTo(backupCmd);
  backupCmd->add_option("--to", b->to, "Folder of the backups")->required();
  backupCmd->callback([&options, b] { options.exitCode = backup(options, *b); });

  auto r = std::make_shared<RestoreArgs>();
  auto* restoreCmd = fleet->add_subcommand(
      "restore",
      "Write a scale's backup back to a scale of the same protocol version: each file is emptied, then "
      "written, so the scale holds exactly the backup");
  // The restore takes the same scale choice options as backup, with addTo's second argument set to
  // false as for "time show".
  r->choice.addTo(restoreCmd, false);
  restoreCmd->add_option("--from", r->from, "The scale's backup folder (DIR/<date-time>/<scale>-<address>)")
      ->required();
  restoreCmd->add_flag("--dry-run", r->dryRun, "List what would be emptied and written; touch no scale");
  restoreCmd->callback([&options, r] { options.exitCode = restore(options, *r); });
}

}  // namespace steelyard::cli

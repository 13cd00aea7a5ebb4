#pragma once
// Each command family registers its subcommands here; a command's callback
// throws on failure (message in the system's words) or sets exitCode.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace steelyard::cli {

struct Options {
  std::string home;  // --home; empty = STEELYARD_HOME or the default data folder
  int exitCode = 0;
  // --retries and --deadline: this run's bounds (unset: the station's,
  // see loadJobSettings).
  std::optional<int> retries;
  std::optional<int> deadlineSeconds;
};

void registerCommands(CLI::App& app, Options& options);
void registerDbCommands(CLI::App& app, Options& options);         // db, scale, dept, group
void registerLinkCommands(CLI::App& app, Options& options);       // files and records on one scale
void registerSettingsCommands(CLI::App& app, Options& options);   // settings show/get/set
void registerJobCommands(CLI::App& app, Options& options);        // job list, job run
void registerDiscoveryCommands(CLI::App& app, Options& options);  // scan, nettest, watch
void registerLabelCommands(CLI::App& app, Options& options);     // label render/template/convert/send/receive
void registerPluCommands(CLI::App& app, Options& options);       // plu
void registerParamCommands(CLI::App& app, Options& options);     // parameter file images, funckey, udf
void registerDocumentCommands(CLI::App& app, Options& options);  // env, time, market, hardware, version, mac
void registerTextKeyCommands(CLI::App& app, Options& options);   // shopname, text, keys
void registerMediaCommands(CLI::App& app, Options& options);     // logo, scrollmsg, media, clerk
void registerSalesCommands(CLI::App& app, Options& options);     // sales collect, reports, exports
void registerPluExchangeCommands(CLI::App& app, Options& options);  // plu import, plu export
void registerPromoCommands(CLI::App& app, Options& options);        // promo
// plu schedule, schedule run (after registerPluCommands)
void registerScheduleCommands(CLI::App& app, Options& options);
void registerImageCommands(CLI::App& app, Options& options);  // image
// tax, origin, brand; download and receive of dept and group (after registerDbCommands)
void registerTableCommands(CLI::App& app, Options& options);
void registerAuditCommands(CLI::App& app, Options& options);    // audit list/export/prune
void registerSqlCommands(CLI::App& app, Options& options);      // sql
void registerCompareCommands(CLI::App& app, Options& options);  // scale compare (after registerDbCommands)
void registerFleetCommands(CLI::App& app, Options& options);    // fleet backup, fleet restore
// language list/set, codepage show/set/unset
void registerLanguageCommands(CLI::App& app, Options& options);
void registerHqCommands(CLI::App& app, Options& options);  // hq (head office), sync (this station)
void registerApiCommands(CLI::App& app, Options& options);  // serve, api token
// The language chosen for the data folder (language set), else the locale's,
// as the desktop chooses it.
void applyChosenLanguage(const Options& options);
// The code page chosen for the data folder (codepage set), else the locale's.
void applyChosenCodePage(const Options& options);

}  // namespace steelyard::cli

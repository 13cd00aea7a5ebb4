/*
 * Registers every command family on the app in a fixed order. The order matters where one family
 * adds to another's subcommand: compare attaches itself with app.get_subcommand("scale"), so it
 * must run after registerDbCommands.
 */
#include "cli/commands.h"

namespace steelyard::cli {

void registerCommands(CLI::App& app, Options& options) {
  // Command families add their registration call here.
  registerDbCommands(app, options);
  registerLinkCommands(app, options);
  registerSettingsCommands(app, options);
  registerJobCommands(app, options);
  registerDiscoveryCommands(app, options);
  registerLabelCommands(app, options);
  registerPluCommands(app, options);
  registerParamCommands(app, options);
  registerDocumentCommands(app, options);
  registerTextKeyCommands(app, options);
  registerMediaCommands(app, options);
  registerSalesCommands(app, options);
  registerPluExchangeCommands(app, options);
  registerPromoCommands(app, options);
  registerScheduleCommands(app, options);
  registerImageCommands(app, options);
  registerTableCommands(app, options);
  registerSqlCommands(app, options);
  registerAuditCommands(app, options);
  // registerCompareCommands looks up the "scale" subcommand, so it must stay below
  // registerDbCommands.
  registerCompareCommands(app, options);
  registerFleetCommands(app, options);
  registerLanguageCommands(app, options);
  registerHqCommands(app, options);
  registerApiCommands(app, options);
}

}  // namespace steelyard::cli

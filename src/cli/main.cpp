#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"
#include "cli/run_support.h"
#include "core/i18n/error.h"

int main(int argc, char** argv) {
  CLI::App app{"Steelyard command line: scales, files and records, settings, database and jobs"};
  app.set_version_flag("--version", STEELYARD_VERSION);
  app.require_subcommand(1);
  steelyard::cli::Options options;
  app.add_option("--home", options.home, "Data folder (overrides STEELYARD_HOME)");
  steelyard::cli::addRunBoundOptions(app, options);
  steelyard::cli::registerCommands(app, options);
  app.parse_complete_callback([&app, &options] {
    steelyard::cli::applyChosenLanguage(options);
    // A code page that no longer converts must not lock out its own repair.
    if (!app.got_subcommand("codepage")) steelyard::cli::applyChosenCodePage(options);
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; every other parse error is a usage error.
    return app.exit(e) == 0 ? 0 : steelyard::cli::kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return options.exitCode;
}

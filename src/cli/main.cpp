#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/run_support.h"
#include "core/i18n/error.h"
#include "core/store/data_folder.h"
#include "core/store/database_errors.h"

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
  } catch (const CLI::ConversionError& e) {
    // "Could not convert: --no = 12x": the option and the text as typed, in
    // the station's words.
    const std::string_view text = e.what();
    constexpr std::string_view head = "Could not convert: ";
    const auto eq = text.find(" = ");
    if (!text.starts_with(head) || eq == std::string_view::npos) {
      app.exit(e);
      return steelyard::cli::kExitUsage;
    }
    std::cerr << steelyard::Exception::formatCatalog(steelyard::mainconsts::Id::err_field_not_a_number,
                                                     std::string(text.substr(head.size(), eq - head.size())),
                                                     std::string(text.substr(eq + 3)))
              << '\n';
    return steelyard::cli::kExitUsage;
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; every other parse error is a usage error.
    return app.exit(e) == 0 ? 0 : steelyard::cli::kExitUsage;
  } catch (const std::exception& e) {
    const auto fault =
        steelyard::store::databaseFault(e, steelyard::store::DataFolder::locate(options.home).databaseFile());
    std::cerr << (fault ? fault->what() : e.what()) << '\n';
    return 1;
  }
  return options.exitCode;
}

// settings: the settings object (config.dat) and the station's own options
// (Station.ini) by dotted property names.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/hq/station_link.h"
#include "core/i18n/error.h"
#include "core/store/data_folder.h"
#include "core/store/settings_update.h"
#include "core/store/station_options.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

namespace {

using store::TXDBConfig;

struct SettingsArgs {
  std::string name;
  std::string value;
};

std::string configPath(const Options& options) {
  return store::DataFolder::locate(options.home).configFile().string();
}

constexpr std::string_view kHeadOfficeUrl = "HeadOffice.URL";

// A station option as shown: a password a URL stored before it was taken
// out is masked.
std::string shownStationOption(const store::DataFolder& folder, std::string_view name) {
  return store::maskUrlPassword(store::readStationOption(folder, name));
}

// config.dat as stored (the defaults when there is none); a file that
// cannot be read or is damaged raises rather than showing defaults.
std::unique_ptr<TXDBConfig> load(const Options& options) {
  auto cfg = std::make_unique<TXDBConfig>();
  cfg->loadFromFileOrRaise(configPath(options));
  return cfg;
}

}  // namespace

void registerSettingsCommands(CLI::App& app, Options& options) {
  auto* settings = app.add_subcommand(
      "settings", "The settings object (config.dat) and the station's options by dotted names");
  settings->require_subcommand(1);
  auto args = std::make_shared<SettingsArgs>();

  settings->add_subcommand("show", "Every published property with its dotted name and value")
      ->callback([&options] {
        load(options)->listProperties([](const std::string& name, const std::string& value) {
          std::cout << name << " = " << printableText(value) << '\n';
        });
        const auto folder = store::DataFolder::locate(options.home);
        for (const auto& option : store::stationOptions())
          std::cout << option.name << " = " << printableText(shownStationOption(folder, option.name)) << '\n';
      });

  auto* get = settings->add_subcommand("get", "The value of one property (e.g. MarketInfo.POSNO)");
  get->add_option("NAME", args->name, "Dotted property name")->required();
  get->callback([&options, args] {
    if (store::findStationOption(args->name)) {
      std::cout << printableText(shownStationOption(store::DataFolder::locate(options.home), args->name))
                << '\n';
      return;
    }
    const auto config = load(options);
    // As show lists it (secrets masked): the property, or the lines below
    // it (ImportConfig.Params).
    std::optional<std::string> value;
    std::string below;
    const std::string prefix = args->name + ".";
    config->listProperties([&](const std::string& name, const std::string& shown) {
      if (name == args->name) value = shown;
      if (name.starts_with(prefix)) below += name + " = " + printableText(shown) + "\n";
    });
    if (!value && !below.empty()) {
      std::cout << below;
      return;
    }
    if (!value) value = config->getProperty(args->name);
    if (!value) throw Exception::fromCatalog(mainconsts::Id::err_settings_unknown_property, args->name);
    std::cout << printableText(*value) << '\n';
  });

  auto* set = settings->add_subcommand("set", "Set one property and save config.dat");
  set->add_option("NAME", args->name, "Dotted property name (e.g. ShopNameConfig.ShopName01.Context)")
      ->required();
  set->add_option("VALUE", args->value, "New value (enumerations by identifier or ordinal)")->required();
  set->callback([&options, args] {
    // The change and its audit row commit together.
    const auto database = trailDatabase(options);
    store::Connection& c = database->mainConnection();
    if (const store::StationOption* option = store::findStationOption(args->name)) {
      const store::DataFolder folder = store::DataFolder::locate(options.home);
      const std::string name(option->name);
      store::TransactionGuard tx(c);
      const std::string before = shownStationOption(folder, name);
      // A password in the head office URL goes to the credentials file, so
      // neither Station.ini nor the trail ever holds it.
      if (name == kHeadOfficeUrl)
        hq::rememberHeadOffice(folder, args->value);
      else
        store::writeStationOption(folder, name, args->value);
      store::recordSettingsChanges(c, {{name, before}}, {{name, shownStationOption(folder, name)}});
      tx.commit();
      return;
    }
    // Under the data folder lock, so that commands running at once never
    // lose each other's changes.
    store::updateSettingsFileRecorded<TXDBConfig>(c, configPath(options), [&](TXDBConfig& cfg) {
      if (!cfg.setProperty(args->name, args->value))
        throw Exception::fromCatalog(mainconsts::Id::err_settings_unknown_property, args->name);
    });
  });
}

}  // namespace steelyard::cli

// settings: the settings object (config.dat) by dotted property names.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "core/i18n/error.h"
#include "core/store/data_folder.h"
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

// Loads config.dat; a damaged file is refused for changes so that a set
// never replaces it with the part that could be read.
void load(TXDBConfig& cfg, const std::string& path, bool forChange) {
  const bool ok = cfg.LoadFromFile(path);
  if (!ok && forChange && std::filesystem::exists(path))
    throw Exception::fromCatalog(mainconsts::Id::err_settings_file_damaged, path);
}

}  // namespace

void registerSettingsCommands(CLI::App& app, Options& options) {
  auto* settings = app.add_subcommand("settings", "The settings object (config.dat) by dotted property names");
  settings->require_subcommand(1);
  auto args = std::make_shared<SettingsArgs>();

  settings->add_subcommand("show", "Every published property with its dotted name and value")
      ->callback([&options] {
        auto cfg = std::make_unique<TXDBConfig>();
        load(*cfg, configPath(options), false);
        cfg->listProperties([](const std::string& name, const std::string& value) {
          std::cout << name << " = " << value << '\n';
        });
      });

  auto* get = settings->add_subcommand("get", "The value of one property (e.g. MarketInfo.POSNO)");
  get->add_option("NAME", args->name, "Dotted property name")->required();
  get->callback([&options, args] {
    auto cfg = std::make_unique<TXDBConfig>();
    load(*cfg, configPath(options), false);
    const auto value = cfg->getProperty(args->name);
    if (!value) throw Exception::fromCatalog(mainconsts::Id::err_settings_unknown_property, args->name);
    std::cout << *value << '\n';
  });

  auto* set = settings->add_subcommand("set", "Set one property and save config.dat");
  set->add_option("NAME", args->name, "Dotted property name (e.g. ShopNameConfig.ShopName01.Context)")->required();
  set->add_option("VALUE", args->value, "New value (enumerations by identifier or ordinal)")->required();
  set->callback([&options, args] {
    const std::string path = configPath(options);
    auto cfg = std::make_unique<TXDBConfig>();
    load(*cfg, path, true);
    if (!cfg->setProperty(args->name, args->value))
      throw Exception::fromCatalog(mainconsts::Id::err_settings_unknown_property, args->name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!cfg->SaveToFile(path)) throw Exception::fromCatalog(mainconsts::Id::err_settings_file_write, path);
  });
}

}  // namespace steelyard::cli

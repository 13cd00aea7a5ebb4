// env, time, market, hardware, version and mac: the scale settings documents
// (files 16, 19, 20, 21) sent from and received into the settings.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "cli/content_support.h"
#include "cli/run_support.h"
#include "cli/table_output.h"
#include "core/content/documents.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/jobs/mac_job.h"
#include "core/jobs/station_settings.h"
#include "core/store/data_folder.h"
#include "core/store/xdb_productor.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using jobs::jobClass;
using mainconsts::Id;

// A noun with send (to the chosen scales) and receive (from one scale into
// the settings, merged by `merge`).
template <class Send, class Receive>
void addSendReceive(CLI::App& app, Options& options, const char* noun, const char* what,
                    void (*merge)(store::TXDBConfig&, const store::TXDBConfig&)) {
  // The cli:: qualification reaches the overload in the enclosing namespace that takes the
  // subcommand pointer; unqualified, this template's own name would hide it.
  auto* cmd = app.add_subcommand(noun, what);
  cmd->require_subcommand(1);
  cli::addSendReceive(cmd, options, std::make_shared<ScaleChoice>(), jobClass<Send>(), jobClass<Receive>(),
                      "Send from the settings to the chosen scales",
                      "Receive from one scale into the settings", merge);
}

// "YYYY-MM-DD", "MM-DD-YY", "HH:NN:SS": the letters of the environment's
// formats replaced by the clock's fields.
std::string formatClock(std::string pattern, const link::DateTime& t) {
  // Scans the pattern left to right and tries the tokens in list order, so "YYYY" wins over "YY".
  // The pattern's letters are upper-cased before comparing, so "hh:nn:ss" works too. At 9:05:00,
  // "HH:NN:SS" gives "09:05:00"; "MM" is the month, minutes are "NN".
  struct Token {
    const char* text;
    std::string value;
  };
  const Token tokens[] = {
      {"YYYY", fmt::format("{:04}", t.date.year)}, {"YY", fmt::format("{:02}", t.date.year % 100)},
      {"MM", fmt::format("{:02}", t.date.month)},  {"DD", fmt::format("{:02}", t.date.day)},
      {"HH", fmt::format("{:02}", t.time.hour)},   {"NN", fmt::format("{:02}", t.time.minute)},
      {"SS", fmt::format("{:02}", t.time.second)}};
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    bool matched = false;
    for (const auto& token : tokens) {
      const std::string_view tok(token.text);
      // The length check keeps the comparison from reading past the end of the pattern.
      if (pattern.size() - i >= tok.size() &&
          std::equal(tok.begin(), tok.end(), pattern.begin() + static_cast<std::ptrdiff_t>(i),
                     [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); })) {
        out += token.value;
        i += tok.size();
        matched = true;
        break;
      }
    }
    // Any character that starts no token, such as "-", ":" or a space, is copied as it is.
    if (!matched) out += pattern[i++];
  }
  return out;
}

void registerTime(CLI::App& app, Options& options) {
  auto* time = app.add_subcommand("time", "The scales' clocks (record 1 of file 16)");
  time->require_subcommand(1);
  // One choice is shared by sync and show; only one of them runs per call.
  auto choice = std::make_shared<ScaleChoice>();
  auto* sync = time->add_subcommand("sync", "Set the chosen scales' clocks to the station's");
  choice->addTo(sync);
  sync->callback([&options, choice] {
    options.exitCode = runOnScales(options, jobClass<TDownloadEnvironmentCurrentDateTimeThread>(),
                                   chosenScales(options, *choice));
  });
  auto* show = time->add_subcommand("show", "Show one scale's clock in the environment's formats");
  choice->addTo(show, false);
  show->callback([&options, choice] {
    const auto scales = chosenScales(options, *choice);
    // The station settings are loaded before the scale is read, so the environment's patterns are
    // at hand once the job ends.
    const auto config = useStationConfig(options);
    auto image = std::make_shared<link::MemoryStream>();
    options.exitCode = runOnOneScale(options, jobClass<TUploadFileEnvironmentCurrentDateTimeThread>(),
                                     scales.front(), image);
    // On failure or interrupt nothing is printed; the exit code is already set.
    if (!completed(options.exitCode)) return;
    const auto clock = scaleClockOf(image->bytes());
    // The scale's file image may hold no clock; that case raises an error instead of printing
    // empty fields.
    if (!clock) throw Exception::fromCatalog(Id::err_scale_clock_not_set);
    // The first two environment items serve as patterns, printed on one line separated by a space.
    std::cout << formatClock(config->Environment.Item(0), *clock) << ' '
              << formatClock(config->Environment.Item(1), *clock) << '\n';
  });
}

void registerVersion(CLI::App& app, Options& options) {
  auto scale = std::make_shared<int>(0);
  auto* version = app.add_subcommand("version", "The protocol and system version of one scale (file 19)");
  version->add_option("SCALE", *scale, "Scale number")->required();
  version->callback([&options, scale] {
    // The positional number is wrapped in a one-scale choice so it is resolved like --scales would
    // be.
    ScaleChoice choice;
    choice.scales = {*scale};
    auto info = std::make_shared<TScaleVersionInfo>();
    options.exitCode =
        runOnOneScale(options, jobClass<TUploadVERSIONThread>(), chosenScales(options, choice).front(), info);
    if (!completed(options.exitCode)) return;
    std::cout << fmt::format("protocol version: {}\nsystem version: {}\n", printableText(info->CVERSION),
                             printableText(info->VERSION));
  });
}

void registerMac(CLI::App& app, Options& options) {
  auto* mac = app.add_subcommand("mac", "MAC addresses of scales (record 2 of file 21)");
  mac->require_subcommand(1);
  auto scales = std::make_shared<std::vector<int>>();
  auto* create = mac->add_subcommand("create", "Give each chosen scale a new MAC address from mac.dat");
  // delimiter(',') lets "--scales 1,2,3" fill three numbers as well as repeated options.
  create->add_option("--scales", *scales, "Scale numbers")->required()->delimiter(',');
  create->callback([&options, scales] {
    ScaleChoice choice;
    choice.scales = *scales;
    const auto list = chosenScales(options, choice);
    // The MAC file is set up from the data folder before the job runs on the listed scales.
    useMacFile(store::DataFolder::locate(options.home));
    options.exitCode = runOnScales(options, jobClass<jobs::TDownloadMACThread>(), list);
  });
}

}  // namespace

void registerDocumentCommands(CLI::App& app, Options& options) {
  addSendReceive<TDownloadEnvironmentThread, TUploadFileEnvironmentThread>(
      app, options, "env", "The environment formats (file 16, records 2..11)",
      [](store::TXDBConfig& stored, const store::TXDBConfig& received) {
        for (int i = 0; i < store::TEnvironment::kItemCount; ++i)
          stored.Environment.SetItem(static_cast<std::size_t>(i),
                                     received.Environment.Item(static_cast<std::size_t>(i)));
      });
  registerTime(app, options);
  // Each receive keeps only the properties its file carries.
  addSendReceive<TDownloadMarketInfoThread, TUploadFileMarketInfoThread>(
      app, options, "market", "Market information (file 20)",
      [](store::TXDBConfig& stored, const store::TXDBConfig& received) {
        // Each record of file 20 names one MarketInfo member; std::visit copies just that member,
        // so receiving market information leaves the hardware fields alone.
        for (const auto& r : marketRecordsOfFile(link::kFileMarketInfo))
          std::visit([&](auto member) { stored.MarketInfo.*member = received.MarketInfo.*member; }, r.field);
      });
  addSendReceive<TDownloadHardwareThread, TUploadFileHardwareThread>(
      app, options, "hardware", "Machine number and stall (file 21)",
      [](store::TXDBConfig& stored, const store::TXDBConfig& received) {
        // Same per-member copy for the records of file 21, so a hardware receive does not
        // overwrite market fields.
        for (const auto& r : marketRecordsOfFile(link::kFileHardware))
          std::visit([&](auto member) { stored.MarketInfo.*member = received.MarketInfo.*member; }, r.field);
      });
  registerVersion(app, options);
  registerMac(app, options);
}

}  // namespace steelyard::cli

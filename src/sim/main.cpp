// steelyard-sim: a simulator of networked label scales for tests, demos and
// operator training.
#include <arpa/inet.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "sim/simulator.h"

namespace {

using steelyard::sim::Faults;

// "127.0.1.1, 127.0.1.2, 127.0.1.3" -> "127.0.1.1-127.0.1.3"
std::string describeAddresses(const std::vector<std::string>& addresses, std::uint16_t port) {
  std::string text;
  const auto host = [](const std::string& a) {
    in_addr addr{};
    inet_pton(AF_INET, a.c_str(), &addr);
    return ntohl(addr.s_addr);
  };
  for (std::size_t i = 0; i < addresses.size();) {
    std::size_t j = i;
    while (j + 1 < addresses.size() && host(addresses[j + 1]) == host(addresses[j]) + 1) ++j;
    if (!text.empty()) text += ", ";
    text += addresses[i];
    if (j > i) text += "-" + addresses[j];
    i = j + 1;
  }
  return text + " port " + std::to_string(port);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "steelyard-sim: simulated price-computing label scales on loopback (or named LAN) addresses.\n"
      "Each address is a scale with its own files (kept under --root) and SQL database."};
  app.set_version_flag("--version", STEELYARD_VERSION);
  std::string listen = "127.0.0.2";
  steelyard::sim::SimulatorOptions options;
  std::vector<std::string> faultSettings;
  bool verbose = false;
  std::string root = options.root.string();

  app.add_option("--listen", listen,
                 "addresses to serve, one scale each: 127.0.1.1-127.0.1.250, 127.0.1.1-250 or a "
                 "comma-separated list; a LAN address of this computer (192.168.1.50) only when named")
      ->capture_default_str();
  app.add_option("--port", options.port, "TCP port of every scale")->capture_default_str();
  app.add_option("--root", root, "folder holding one folder of files per scale")->capture_default_str();
  app.add_option("--protocol-version", options.identity.protocolVersion,
                 "protocol version the scales report (YYYYMMDD)")
      ->check(CLI::Range(0u, 99999999u))
      ->capture_default_str();
  app.add_option("--system-version", options.identity.systemVersion, "system version text the scales report")
      ->capture_default_str();
  app.add_flag("--seed", options.seed,
               "fill empty scales with sample sales (file 48) and parameters (file 17)");
  app.add_flag("--seed-odd-sales", options.seedOddSales,
               "also add to file 48 a transaction of type 3 (1301) and a damaged one (1302)");
  app.add_option("--fault", faultSettings,
                 "inject a fault, [ADDRESS@]SETTING (repeatable): a SETTING of the list below, for every "
                 "scale or, after ADDRESS@, for one (127.0.1.5@delay=3500)");
  // The settings as a list of their own: a manual page shows it as one.
  std::string faultList = "Faults:\n";
  std::istringstream lines(steelyard::sim::faultSettingHelp());
  for (std::string line; std::getline(lines, line);) faultList += "  " + line + "\n";
  app.footer(faultList);
  app.add_flag("-v,--verbose", verbose, "log every served command on stderr");
  // A usage error (an unknown option, a malformed address list or fault
  // setting) exits with 2, as steelyard-cli's do; --help and --version with 0.
  constexpr int kExitUsage = 2;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as a parse exception whose exit code is 0; every other
    // parse failure becomes exit code 2.
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  // Faults without an address apply to every scale; the others to theirs,
  // on top of the common ones.
  std::map<std::string, std::vector<std::string>> perScale;
  try {
    options.addresses = steelyard::sim::parseAddresses(listen);
    for (const std::string& setting : faultSettings) {
      // Everything before the first '@' names the scale and the rest is the setting. The address
      // is not checked here, only when the scale is looked up after the simulator exists.
      const auto at = setting.find('@');
      if (at == std::string::npos) {
        steelyard::sim::applyFaultSetting(options.faults, setting);
      } else {
        // Applying the setting to a scratch Faults validates it now, so a malformed per-scale
        // fault is a usage error before the simulator is built.
        Faults checked;  // checked here, applied once the scales exist
        steelyard::sim::applyFaultSetting(checked, setting.substr(at + 1));
        perScale[setting.substr(0, at)].push_back(setting.substr(at + 1));
      }
    }
  } catch (const std::logic_error& e) {  // invalid_argument, out_of_range of a number
    std::cerr << "steelyard-sim: " << e.what() << "\nRun with --help for more information.\n";
    return kExitUsage;
  }

  try {
    options.root = root;
    if (verbose) {
      options.log = [](std::string_view line) { std::cerr << line << '\n'; };
    }

    // Block the stop signals in every thread; main waits for them below.
    sigset_t signals;
    // The signals are blocked before the simulator is built, so every thread created afterwards
    // inherits the mask. SIGINT or SIGTERM then stays pending for sigwait below instead of ending
    // the process at once.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    steelyard::sim::Simulator simulator(options);
    for (const auto& [address, settings] : perScale) {
      // A scale's own settings start from a copy of the common faults and are applied on top of
      // them in command-line order.
      Faults faults = options.faults;
      for (const std::string& s : settings) steelyard::sim::applyFaultSetting(faults, s);
      // The std::out_of_range thrown for an unserved address is caught below and turned into exit
      // code 2.
      simulator.scale(address).setFaults(faults);  // out_of_range for an address not served
    }
    simulator.start();
    std::cout << "steelyard-sim: " << options.addresses.size() << " scale(s) listening on "
              << describeAddresses(options.addresses, simulator.port()) << ", files in "
              << options.root.string() << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives. Only the arrival matters, not which signal is left
    // in received.
    sigwait(&signals, &received);
    std::cout << "steelyard-sim: stopping" << std::endl;
    // scale.h names stopping as one of the points where changed files reach the disk, so the
    // return comes after this call.
    simulator.stop();
    return 0;
  } catch (const std::out_of_range& e) {
    std::cerr << "steelyard-sim: a fault names an address that is not served: " << e.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "steelyard-sim: " << e.what() << '\n';
  }
  // Reached only after an unexpected std::exception, giving exit status 1 as opposed to 2 for
  // usage errors.
  return 1;
}

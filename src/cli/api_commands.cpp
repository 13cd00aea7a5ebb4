// serve: the station's HTTP service; api token add/list/revoke: its tokens.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/api/serve_lock.h"
#include "core/api/service.h"
#include "core/api/tokens.h"
#include "core/i18n/error.h"

namespace steelyard::cli {

using mainconsts::Id;

namespace {

// The defaults hold unless the options are given. needs() below ties --cert and --key together, so
// either both are set or neither is.
struct ServeArgs {
  std::string listen = "127.0.0.1:8420";
  std::string cert, key;
  bool insecure = false;
};

struct TokenArgs {
  std::string name;
  std::string scopes;
};

// A mask with every bit set, so scopeText names each scope it knows. It is used for the --scope
// help text.
std::string allScopes() { return api::scopeText(~0u); }

// Order matters: the listen address is parsed, the folder lock is taken, the database is opened,
// the stop signals are blocked, and only then is the service bound and run. The lock is held until
// this function returns.
void serve(const Options& options, const ServeArgs& args) {
  api::ServiceOptions serviceOptions = api::parseListenAddress(args.listen);
  serviceOptions.certFile = args.cert;
  serviceOptions.keyFile = args.key;
  serviceOptions.insecure = args.insecure;

  auto folder = store::DataFolder::locate(options.home);
  folder.ensureFolders();
  api::ServeLock lock(folder.root());
  auto database = trailDatabase(options);

  // SIGTERM and Ctrl-C reach one waiting thread, never a worker in the middle
  // of a request: blocked before any thread starts, so every thread inherits it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // The mask is set on the calling thread before the Service and waiter exist, so any threads they
  // start inherit it. sigwait then receives these signals instead of the default action killing
  // the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  api::Service service(folder, *database, serviceOptions);
  service.bind();
  std::cerr << Exception::formatCatalog(Id::str_api_serving, service.url()) << std::endl;
  // The waiter captures service and stopSignals by reference. It is joined below, before either
  // goes out of scope.
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cerr << mainconsts::text(Id::str_api_stopping) << std::endl;
    service.stop();
  });
  // Blocks until the waiter's stop() ends it, or until the listener fails.
  service.run();
  // The listener ended without a signal (it failed): wake the waiter.
  pthread_kill(waiter.native_handle(), SIGTERM);
  // The join must come before the function returns, since the thread still refers to service.
  waiter.join();
  std::cerr << mainconsts::text(Id::str_api_stopped) << std::endl;
}

}  // namespace

// The argument structs live in shared_ptrs captured by the callbacks, so they outlive this
// function until CLI11 runs a callback. options is captured by reference and must outlive the
// app's parse.
void registerApiCommands(CLI::App& app, Options& options) {
  auto serveArgs = std::make_shared<ServeArgs>();
  auto* serveCmd =
      app.add_subcommand("serve", "Run the station's HTTP service until SIGTERM (one per data folder)");
  serveCmd->add_option("--listen", serveArgs->listen, "ADDR:PORT to listen on (port 0: any free one)")
      ->capture_default_str();
  auto* cert = serveCmd->add_option("--cert", serveArgs->cert, "Certificate file (PEM): serve HTTPS");
  auto* key = serveCmd->add_option("--key", serveArgs->key, "Private key file (PEM) of --cert");
  // The two needs() calls make --cert and --key mutually required, so HTTPS is never
  // half-configured.
  cert->needs(key);
  key->needs(cert);
  serveCmd->add_flag("--insecure", serveArgs->insecure, "Serve plain HTTP on an address other than loopback");
  serveCmd->callback([&options, serveArgs] { serve(options, *serveArgs); });

  auto* apiCmd = app.add_subcommand("api", "The HTTP service's tokens");
  apiCmd->require_subcommand(1);
  auto* token = apiCmd->add_subcommand("token", "Add, list and revoke bearer tokens");
  token->require_subcommand(1);

  auto addArgs = std::make_shared<TokenArgs>();
  auto* add = token->add_subcommand("add", "Add a token; it is printed this once and stored only as a hash");
  add->add_option("--name", addArgs->name, "The token's name, the actor on the audit trail")->required();
  add->add_option("--scope", addArgs->scopes, "Comma-separated scopes: " + allScopes())->required();
  add->callback([&options, addArgs] {
    const unsigned scopes = api::parseScopes(addArgs->scopes);
    const std::string text = api::addToken(trailDatabase(options)->mainConnection(), addArgs->name, scopes);
    // The confirmation goes to stderr. The token itself is the only thing on stdout, so it can be
    // captured by a script.
    std::cerr << Exception::formatCatalog(Id::str_api_token_added, addArgs->name, api::scopeText(scopes))
              << '\n';
    std::cout << text << std::endl;
  });

  auto* list = token->add_subcommand("list", "List the tokens: names, scopes, when added and last used");
  list->callback([&options] {
    std::vector<std::vector<std::string>> rows;
    // The rows are copied out while the connection is open. The table is printed after
    // withDatabase has closed the database.
    withDatabase(options, [&](store::Connection& c) {
      for (const auto& t : api::listTokens(c))
        rows.push_back({t.name, api::scopeText(t.scopes), t.createdAt, t.lastUsed});
    });
    printTable({std::string(mainconsts::text(Id::str_api_col_name)),
                std::string(mainconsts::text(Id::str_api_col_scopes)),
                std::string(mainconsts::text(Id::str_api_col_created)),
                std::string(mainconsts::text(Id::str_api_col_last_used))},
               rows);
  });

  auto revokeName = std::make_shared<std::string>();
  auto* revoke = token->add_subcommand("revoke", "Revoke a token by name: it stops working at once");
  revoke->add_option("name", *revokeName, "The token's name")->required();
  revoke->callback([&options, revokeName] {
    withDatabase(options, [&](store::Connection& c) { api::revokeToken(c, *revokeName); });
    // The confirmation is printed only if revokeToken returned without throwing.
    std::cout << Exception::formatCatalog(Id::str_api_token_revoked, *revokeName) << '\n';
  });
}

}  // namespace steelyard::cli

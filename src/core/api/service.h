#pragma once
// The station's HTTP service: routes added by each group of endpoints,
// served by cpp-httplib on a pool of worker threads. Every request but those
// of open routes carries "Authorization: Bearer TOKEN"; the service answers
// for the handlers what every route shares: 401 (no or an unknown token), 403
// (a scope missing), 429 (a client over its rate), 413 (a body over the
// limit), 404, and the errors a handler raises (routes.h), all as JSON in the
// station's language.
//
//   Service service(folder, database, {.host = "127.0.0.1", .port = 8420});
//   service.bind();   // raises in the station's words: address, TLS files
//   service.run();    // blocks until stop() (another thread, e.g. SIGTERM)
//
// stop() closes the listener; requests under way finish; then run() runs
// the onStop hooks and returns. The limits come from Station.ini (Api.*).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/api/routes.h"

namespace steelyard::api {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  int port = 8420;  // 0: any free port (bind() says which)
  // Both given: HTTPS. An address other than loopback needs them, or
  // `insecure` to serve it plain HTTP on purpose.
  std::filesystem::path certFile, keyFile;
  bool insecure = false;
};

// "ADDR:PORT", "[V6ADDR]:PORT"; raises err_api_address_invalid.
ServiceOptions parseListenAddress(const std::string& text);
bool isLoopbackHost(const std::string& host);

class Service : public Routes {
 public:
  Service(store::DataFolder& folder, store::Database& database, ServiceOptions options);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void add(std::string_view method, std::string pattern, unsigned scope, Handler handler,
           bool open = false) override;
  void onStop(std::function<void()> hook) override;

  ServiceContext& context();

  // Opens the listener; returns its port. Raises err_api_needs_tls,
  // err_api_tls_failed, err_api_listen_failed.
  int bind();
  // Serves until stop(); then runs the onStop hooks.
  void run();
  // Thread-safe; any time after construction (before run(): run() returns
  // at once).
  void stop();
  // "http://127.0.0.1:8420" once bound.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace steelyard::api

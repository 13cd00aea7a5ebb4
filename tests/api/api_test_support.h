#pragma once
// The HTTP service started in-process on an ephemeral loopback port over a
// fresh data folder, and real HTTP clients against it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "../store/temp_folder.h"
#include "core/api/service.h"
#include "core/api/tokens.h"
#include "core/i18n/mainconsts.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/station_options.h"

namespace steelyard::api::testing {

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.ensureFolders();
    database_.CreateDatabaseIfMissing();
  }
  void TearDown() override {
    stop();
    service_.reset();
  }

  // Starts the service with the routes `addRoutes` adds beside its own.
  void start(const std::function<void(Service&)>& addRoutes = {}) {
    ServiceOptions options;
    options.port = 0;  // any free one
    service_ = std::make_unique<Service>(folder_, database_, options);
    if (addRoutes) addRoutes(*service_);
    port_ = service_->bind();
    runner_ = std::thread([this] { service_->run(); });
  }
  // Stops the service and waits for run() (the hooks included); the
  // service object stays for a look at what it counted.
  void stop() {
    if (!service_) return;
    service_->stop();
    if (runner_.joinable()) runner_.join();
  }

  std::string token(const std::string& name, const std::string& scopes) {
    return addToken(database_.mainConnection(), name, parseScopes(scopes));
  }
  void setOption(std::string_view name, std::string_view value) {
    store::writeStationOption(folder_, name, value);
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30);
    return c;
  }
  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

  store::testing::TempFolder dir_;
  store::DataFolder folder_{dir_.path(), store::DataFolder::Origin::Explicit};
  store::Database database_{folder_.databaseFile()};
  std::unique_ptr<Service> service_;
  std::thread runner_;
  int port_ = 0;
};

inline std::string catalogText(mainconsts::Id id) { return std::string(mainconsts::text(id)); }

// The JSON error of an answer: its status, "error" and "field" (empty when absent).
struct ErrorAnswer {
  int status;
  std::string error, field;
};
inline ErrorAnswer errorOf(const httplib::Result& r) {
  if (!r) return {-1, "no answer: " + httplib::to_string(r.error()), {}};
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << r->body;
  const auto body = nlohmann::json::parse(r->body, nullptr, false);
  if (!body.is_object() || !body.contains("error")) return {r->status, "not an error body: " + r->body, {}};
  return {r->status, body["error"].get<std::string>(), body.value("field", "")};
}

}  // namespace steelyard::api::testing

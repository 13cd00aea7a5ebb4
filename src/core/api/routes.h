#pragma once
// What a group of endpoints needs to plug into the HTTP service: the scopes,
// the caller, the error a handler raises, the route table and the context
// handlers reach. cpp-httplib stays out of headers (it is large and built
// with its own flags): handlers get its Request and Response by reference,
// and only .cpp files of src/core/api include <httplib.h>.
//
// A handler runs on one of the service's worker threads, after the service
// checked the caller's token and scope, inside a store::ActorScope naming the
// token (program "api"), so every change it makes is on the audit trail under
// the token's name. It answers by filling the Response, or raises:
//   HttpError                 -> its status, {"error": message, "field": field}
//   nlohmann::json's errors   -> 400 (malformed JSON or a wrong JSON type)
//   steelyard::Exception      -> 422 with its (catalog) message
//   anything else             -> 500, logged
//
// Beside the agreed shape, ServiceContext also carries `stopping` (set when a
// graceful stop begins, so a long stream such as server-sent events ends and
// lets the stop go on) and `maxBodyBytes` (the body limit in force).
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "core/store/connection.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace steelyard::api {

enum Scope : unsigned {
  kNoScope = 0u,
  kPluRead = 1u,
  kPluWrite = 2u,
  kSalesRead = 4u,
  kJobsWrite = 8u,
  kFleetRead = 16u,
  // With the scopes of a route: any one of them suffices (who starts a
  // download must be able to follow it without also holding fleet:read).
  kAnyOf = 1u << 31,
};

// Whether scopes `held` open a route that needs `needed`.
constexpr bool permits(unsigned needed, unsigned held) {
  return needed & kAnyOf ? (needed & held & ~kAnyOf) != 0 : (needed & held) == needed;
}

// The token a request came with; its name is the actor on the audit trail.
struct Caller {
  std::string name;
  unsigned scopes = 0;
};

// Thrown by a handler: answered with `status` and {"error": message,
// "field": field} (field left out when empty). The message is a text of the
// catalog, in the station's language.
struct HttpError : std::exception {
  HttpError(int status, std::string message, std::string field = {})
      : status(status), message(std::move(message)), field(std::move(field)) {}
  const char* what() const noexcept override { return message.c_str(); }

  int status;
  std::string message;
  std::string field;
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Caller&)>;

class Routes {
 public:
  virtual ~Routes() = default;
  // pattern: a regex over the whole path (cpp-httplib 0.11: captures in
  // req.matches), e.g. R"(/api/v1/plus/(\d+))". scope: the scopes the token
  // needs, all of them; kNoScope: any valid token. open = true: no token at
  // all (the dashboard page GET /, its assets, the OpenAPI document).
  virtual void add(std::string_view method, std::string pattern, unsigned scope, Handler handler,
                   bool open = false) = 0;
  // Run at a graceful stop (SIGTERM), after the listener closed and requests
  // under way finished, in the order added.
  virtual void onStop(std::function<void()> hook) = 0;
};

class RequestStats;  // request_stats.h

// What handlers reach.
struct ServiceContext {
  store::DataFolder& folder;
  store::Database& database;
  // The calling worker thread's own connection, opened on first use and
  // kept (its prepared statements stay) until the service stops.
  std::function<store::Connection&()> connection;
  const RequestStats& stats;
  // True from the moment a graceful stop begins.
  const std::atomic<bool>& stopping;
  std::size_t maxBodyBytes;
};

void addPluRoutes(Routes&, ServiceContext&);    // plu_routes.cpp
void addFleetRoutes(Routes&, ServiceContext&);  // fleet_routes.cpp

}  // namespace steelyard::api

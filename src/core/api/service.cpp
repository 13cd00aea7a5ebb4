#include "core/api/service.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/api/rate_limiter.h"
#include "core/api/route_support.h"
#include "core/api/request_stats.h"
#include "core/api/tokens.h"
#include "core/i18n/error.h"
#include "core/store/actor.h"
#include "core/store/station_options.h"

namespace steelyard::api {

extern const std::string_view kOpenApiDocument;  // openapi.json, embedded by the build

namespace {

using Id = mainconsts::Id;
using Clock = std::chrono::steady_clock;

struct Route {
  std::string method;
  std::string pattern;
  std::regex regex;
  unsigned scope;
  bool open;
  Handler handler;
};

// What the checks before routing learnt about the request the calling
// worker thread serves, for its handler and its line in the statistics.
struct RequestState {
  bool fresh = false;
  Clock::time_point start;
  const Route* route = nullptr;
  Caller caller;
};
thread_local RequestState current;

void answerError(httplib::Response& res, int status, const std::string& message,
                 const std::string& field = {}) {
  nlohmann::json body{{"error", message}};
  if (!field.empty()) body["field"] = field;
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

std::string catalogText(Id id) { return std::string(mainconsts::text(id)); }

}  // namespace

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

ServiceOptions parseListenAddress(const std::string& text) {
  static const std::regex form(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([^:\[\]]+)):(\d{1,5})$)");
  std::smatch m;
  if (!std::regex_match(text, m, form) || std::stoi(m[3]) > 65535)
    throw Exception::fromCatalog(Id::err_api_address_invalid, text);
  ServiceOptions options;
  options.host = m[1].matched ? m[1].str() : m[2].str();
  options.port = std::stoi(m[3]);
  return options;
}

struct Service::Impl {
  Impl(store::DataFolder& folder, store::Database& database, ServiceOptions options)
      : options(std::move(options)),
        maxBodyBytes(static_cast<std::size_t>(store::readStationNumber(folder, "Api.MaxBodyMegabytes"))
                     << 20),
        threads(static_cast<std::size_t>(store::readStationNumber(folder, "Api.Threads"))),
        limiter(store::readStationNumber(folder, "Api.RequestsPerSecond"),
                store::readStationNumber(folder, "Api.Burst")),
        database(database),
        context{folder, database, [this]() -> store::Connection& { return connection(); },
                stats,  stopping, maxBodyBytes} {}

  // Each worker's own connection, opened outside the lock: a crowd of new
  // workers would otherwise open theirs one after another.
  store::Connection& connection() {
    const auto self = std::this_thread::get_id();
    {
      std::lock_guard guard(connectionsLock);
      if (const auto it = connections.find(self); it != connections.end()) return *it->second;
    }
    auto opened = std::make_unique<store::Connection>(database.openConnection());
    std::lock_guard guard(connectionsLock);
    return *(connections[self] = std::move(opened));
  }

  const Route* match(const httplib::Request& req) const {
    for (const auto& route : routes)
      if (route.method == req.method && std::regex_match(req.path, route.regex)) return &route;
    return nullptr;
  }

  // Everything decided from the headers alone, before a body is read: the
  // rate, the token, the scope. (A body over the limit is cpp-httplib's to
  // refuse when its length is announced, as it reads and drops it so that
  // the client hears the answer; a chunked one the route's reader refuses.)
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    current = {true, Clock::now(), match(req), {}};
    const Route* route = current.route;
    auto refuse = [&](int status, const std::string& message) {
      answerError(res, status, message);
      // A body left unread would be taken for the next request: the connection ends here.
      const std::string length = req.get_header_value("Content-Length");
      if ((!length.empty() && length != "0") || req.has_header("Transfer-Encoding"))
        res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    };
    auto overRate = [&](const std::string& client) {
      const int wait = limiter.take(client);
      if (!wait) return false;
      res.set_header("Retry-After", std::to_string(wait));
      refuse(429, Exception::formatCatalog(Id::err_api_too_many_requests, wait));
      return true;
    };
    if (route && route->open) {
      if (overRate("address " + req.remote_addr)) return httplib::Server::HandlerResponse::Handled;
    } else {
      const std::string authorization = req.get_header_value("Authorization");
      constexpr std::string_view kBearer = "bearer ";
      const bool bearer =
          authorization.size() > kBearer.size() &&
          std::equal(kBearer.begin(), kBearer.end(), authorization.begin(),
                     [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
      std::optional<Caller> caller;
      if (bearer) caller = authenticate(connection(), std::string_view(authorization).substr(kBearer.size()));
      if (overRate(caller ? "token " + caller->name : "address " + req.remote_addr))
        return httplib::Server::HandlerResponse::Handled;
      if (!caller) {
        res.set_header("WWW-Authenticate", bearer ? R"(Bearer error="invalid_token")" : "Bearer");
        return refuse(401, catalogText(bearer ? Id::err_api_token_invalid : Id::err_api_token_missing));
      }
      if (route && !permits(route->scope, caller->scopes))
        return refuse(403, Exception::formatCatalog(Id::err_api_scope_missing, caller->name,
                                                    scopeText(route->scope & ~kAnyOf & ~caller->scopes)));
      current.caller = std::move(*caller);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void dispatch(const Route& route, const httplib::Request& req, httplib::Response& res) {
    try {
      if (route.open) {
        route.handler(req, res, Caller{});
      } else {
        store::ActorScope actor({current.caller.name, "api"});
        route.handler(req, res, current.caller);
      }
    } catch (const HttpError& e) {
      answerError(res, e.status, e.message, e.field);
    } catch (const nlohmann::json::exception& e) {
      answerError(res, 400, Exception::formatCatalog(Id::err_api_malformed_json, std::string(e.what())));
    } catch (const Exception& e) {
      answerError(res, 422, e.what());
    } catch (const std::exception& e) {
      std::cerr << req.method << ' ' << req.path << ": " << e.what() << std::endl;
      answerError(res, 500, Exception::formatCatalog(Id::err_api_internal, std::string(e.what())));
    }
  }

  // The answers the server makes itself (no route, a body over the limit
  // while reading it, a request it could not parse), in the same form.
  httplib::Server::HandlerResponse answerOwnError(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty() || res.is_chunked_content_provider_)
      return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 404)
      answerError(res, 404, Exception::formatCatalog(Id::err_api_not_found, req.method, req.path));
    else if (res.status == 413)
      answerError(res, 413, Exception::formatCatalog(Id::err_api_body_too_large, maxBodyBytes));
    else
      answerError(res, res.status, Exception::formatCatalog(Id::err_api_bad_request, res.status));
    return httplib::Server::HandlerResponse::Handled;
  }

  void record(const httplib::Request& req, const httplib::Response& res) {
    const auto now = Clock::now();
    const std::string& route = current.fresh && current.route ? current.route->pattern : kOther;
    stats.record(req.method, route, res.status, current.fresh ? now - current.start : Clock::duration{});
    current = {};
  }

  void configure(httplib::Server& server) {
    server.new_task_queue = [n = threads] { return new httplib::ThreadPool(n); };
    server.set_payload_max_length(maxBodyBytes);
    // Headers and body go out in separate writes: without this, Nagle and the
    // client's delayed ACK hold each answer back some 40 ms.
    server.set_tcp_nodelay(true);
    // A poller keeps its connection: reconnecting every fifth request (the
    // library's default) makes a crowd of clients knock at once.
    server.set_keep_alive_max_count(10000);
    server.set_socket_options([this](int sock) {
      httplib::default_socket_options(sock);
      listenSocket = sock;
    });
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) { return answerOwnError(req, res); }));
    // A fault before any handler ran (the token lookup's database): logged, answered as JSON.
    server.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
          std::string what = "?";
          try {
            std::rethrow_exception(ep);
          } catch (const std::exception& e) {
            what = e.what();
          } catch (...) {
          }
          std::cerr << req.method << ' ' << req.path << ": " << what << std::endl;
          answerError(res, 500, Exception::formatCatalog(Id::err_api_internal, what));
        });
    server.set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { record(req, res); });
    for (const auto& route : routes) {
      auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) {
        dispatch(route, req, res);
      };
      // cpp-httplib 0.11 bounds a body of announced length only: the
      // service reads bodies itself, so a chunked one is bounded too.
      auto withBody = [this, &route](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
        std::string body;
        std::size_t seen = 0;
        bool over = false;
        const bool whole = reader([&](const char* data, std::size_t size) {
          seen += size;
          over = seen > maxBodyBytes;
          if (!over) body.append(data, size);
          // Past the limit the rest is read and dropped, up to a bound, so a
          // client that sends its body whole still reads the 413 rather than
          // a connection closed under its writes.
          return seen <= 4 * maxBodyBytes;
        });
        if (over || !whole) {
          // Over the limit (counted here, or announced: the reader dropped
          // it and said 413), or cut short.
          if (over || res.status == 413)
            answerError(res, 413, Exception::formatCatalog(Id::err_api_body_too_large, maxBodyBytes));
          else
            answerError(res, 400, Exception::formatCatalog(Id::err_api_bad_request, 400));
          res.set_header("Connection", "close");
          return;
        }
        httplib::Request withItsBody = req;  // its matches still point into req's path, alive for the call
        withItsBody.body = std::move(body);
        dispatch(route, withItsBody, res);
      };
      if (route.method == "GET")
        server.Get(route.pattern, handler);
      else if (route.method == "POST")
        server.Post(route.pattern, withBody);
      else if (route.method == "PUT")
        server.Put(route.pattern, withBody);
      else if (route.method == "PATCH")
        server.Patch(route.pattern, withBody);
      else if (route.method == "DELETE")
        server.Delete(route.pattern, withBody);
    }
  }

  static inline const std::string kOther = "other";

  ServiceOptions options;
  std::size_t maxBodyBytes;
  std::size_t threads;
  RateLimiter limiter;
  RequestStats stats;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listening{false};
  std::atomic<bool> finished{false};
  store::Database& database;
  ServiceContext context;
  std::deque<Route> routes;  // the server refers to them: never moved
  std::vector<std::function<void()>> stopHooks;
  std::unique_ptr<httplib::Server> server;
  int listenSocket = -1;
  int port = 0;
  std::mutex connectionsLock;
  std::unordered_map<std::thread::id, std::unique_ptr<store::Connection>> connections;
};

Service::Service(store::DataFolder& folder, store::Database& database, ServiceOptions options)
    : impl_(std::make_unique<Impl>(folder, database, std::move(options))) {
  add(
      "GET", "/api/v1/openapi.json", kNoScope,
      [](const httplib::Request&, httplib::Response& res, const Caller&) {
        res.set_content(std::string(kOpenApiDocument), kJson);
      },
      true);
  // Each group of endpoints adds its routes here.
  addPluRoutes(*this, impl_->context);
  addFleetRoutes(*this, impl_->context);
}

Service::~Service() {
  stop();
  std::lock_guard guard(impl_->connectionsLock);
  impl_->connections.clear();
}

void Service::add(std::string_view method, std::string pattern, unsigned scope, Handler handler, bool open) {
  // Routes count from bind() on; one added later is not served.
  std::regex regex(pattern);
  impl_->routes.push_back(
      {std::string(method), std::move(pattern), std::move(regex), scope, open, std::move(handler)});
}

void Service::onStop(std::function<void()> hook) { impl_->stopHooks.push_back(std::move(hook)); }

ServiceContext& Service::context() { return impl_->context; }

int Service::bind() {
  auto& o = impl_->options;
  const bool tls = !o.certFile.empty() || !o.keyFile.empty();
  if (!tls && !o.insecure && !isLoopbackHost(o.host))
    throw Exception::fromCatalog(Id::err_api_needs_tls, o.host);
  if (tls) {
    auto server = std::make_unique<httplib::SSLServer>(o.certFile.c_str(), o.keyFile.c_str());
    if (!server->is_valid())
      throw Exception::fromCatalog(Id::err_api_tls_failed, o.certFile.string(), o.keyFile.string());
    impl_->server = std::move(server);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  impl_->configure(*impl_->server);
  const std::string where = o.host + ":" + std::to_string(o.port);
  errno = 0;
  const int port = o.port == 0 ? impl_->server->bind_to_any_port(o.host)
                               : (impl_->server->bind_to_port(o.host, o.port) ? o.port : -1);
  if (port <= 0)
    throw Exception::fromCatalog(Id::err_api_listen_failed, where,
                                 std::string(errno ? std::strerror(errno) : "bind"));
  // The library listens with a backlog of 5: a hundred clients connecting
  // at once lose SYNs and wait a second for the retry. Listening again only
  // widens the queue.
  ::listen(impl_->listenSocket, SOMAXCONN);
  impl_->port = port;
  return port;
}

void Service::run() {
  impl_->listening = true;
  if (!impl_->stopping) impl_->server->listen_after_bind();
  impl_->finished = true;
  impl_->stopping = true;
  for (auto& hook : impl_->stopHooks) hook();
}

void Service::stop() {
  impl_->stopping = true;
  if (!impl_->server || !impl_->listening) return;
  // Between run()'s start and the listener's, stop() would find nothing to close.
  while (!impl_->finished && !impl_->server->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->server->stop();
}

std::string Service::url() const {
  const auto& o = impl_->options;
  const bool v6 = o.host.find(':') != std::string::npos;
  return std::string(o.certFile.empty() ? "http" : "https") + "://" + (v6 ? "[" + o.host + "]" : o.host) +
         ":" + std::to_string(impl_->port);
}

}  // namespace steelyard::api

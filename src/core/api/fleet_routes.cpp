// The fleet's endpoints: downloads started as jobs and followed live, the
// sales feed, the scales' state, the metrics and the dashboard page.
#include <httplib.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/api/dashboard_page.h"
#include "core/api/job_board.h"
#include "core/api/request_stats.h"
#include "core/api/route_support.h"
#include "core/api/routes.h"
#include "core/api/sales_feed.h"
#include "core/api/scale_states.h"
#include "core/content/plu_jobs.h"
#include "core/content/station_config.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/jobs/station_settings.h"
#include "core/store/scale_list.h"

namespace steelyard::api {

namespace {

using mainconsts::Id;
using nlohmann::json;

// Who may start a download may follow it: the fleet's state, jobs and events.
constexpr unsigned kFleetView = kAnyOf | kFleetRead | kJobsWrite;

// What the fleet's handlers share for the life of the service.
struct Fleet {
  explicit Fleet(ServiceContext& ctx)
      : context(ctx), database(std::make_shared<store::Database>(ctx.folder.databaseFile())), board(database) {}
  ServiceContext& context;
  std::shared_ptr<store::Database> database;  // the jobs' Data: each job opens its own connection on it
  JobBoard board;
  ScaleBoard scales{*database};
};

void answer(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// {"scales": [1, 2] | "all"}: the scales as the command line's --scale and
// --all choose them (all: the enabled ones), each once.
store::ScaleList chosenScales(store::Connection& c, const json& body) {
  const json scales = body.value("scales", json());
  store::ScaleList list;
  if (scales == "all") {
    list = store::selectableScales(c);
  } else if (scales.is_array() && !scales.empty()) {
    for (const json& number : scales) {
      if (!number.is_number_integer()) throw HttpError(422, Exception::formatCatalog(Id::err_api_scales_invalid), "scales");
      const int scaleNo = number.get<int>();
      if (std::ranges::find(list, scaleNo, &store::ScaleListEntry::scaleNo) != list.end()) continue;
      const auto address = store::scaleAddress(c, scaleNo);
      if (!address) throw HttpError(422, Exception::formatCatalog(Id::err_store_scale_not_found, scaleNo), "scales");
      list.push_back({scaleNo, *address});
    }
  } else {
    throw HttpError(422, Exception::formatCatalog(Id::err_api_scales_invalid), "scales");
  }
  if (list.empty()) throw HttpError(422, Exception::formatCatalog(Id::err_message_noanyscale_selected), "scales");
  return list;
}

// "update": the PLUs changed since each scale's last download (its
// watermark); "all" (the default, as on the command line): every PLU.
jobs::JobClass downloadJob(const json& body) {
  const std::string mode = body.value("mode", std::string("all"));
  if (mode == "update") return jobs::jobClass<content::TDownloadPLUUpdateThread>();
  if (mode == "all") return jobs::jobClass<content::TDownloadPLUAllThread>();
  throw HttpError(422, Exception::formatCatalog(Id::err_api_mode_invalid, mode), "mode");
}

void postDownloads(Fleet& fleet, const httplib::Request& req, httplib::Response& res) {
  const json body = json::parse(req.body);
  if (!body.is_object()) throw HttpError(422, Exception::formatCatalog(Id::err_api_scales_invalid), "scales");
  const jobs::JobClass job = downloadJob(body);
  const store::ScaleList scales = chosenScales(fleet.context.connection(), body);
  // The settings as stored now, as a command-line run reads them; the PLU
  // jobs read the station's settings object for their formats.
  auto config = std::make_shared<store::TXDBConfig>();
  config->loadFromFileOrRaise(fleet.context.folder.configFile().string());
  content::setStationConfig(config);
  const std::int64_t id =
      fleet.board.start(job, scales, jobs::unattendedJobSettings(*config, fleet.context.folder));
  res.set_header("Location", fmt::format("/api/v1/jobs/{}", id));
  answer(res, {{"job", id}}, 202);
}

// The server-sent events of the board from the reader's Last-Event-ID on
// (a new reader: from now), until the reader goes or the service stops.
void streamEvents(Fleet& fleet, const httplib::Request& req, httplib::Response& res) {
  std::uint64_t from = fleet.board.lastEvent();
  if (const std::string last = req.get_header_value("Last-Event-ID"); !last.empty())
    std::from_chars(last.data(), last.data() + last.size(), from);
  res.set_header("Cache-Control", "no-cache");
  // Exactly this type: cpp-httplib leaves it uncompressed, so each event leaves at once.
  res.set_chunked_content_provider("text/event-stream", [&fleet, from](std::size_t,
                                                                                       httplib::DataSink& sink) {
    std::uint64_t seq = from;
    // A comment at once and after every quiet quarter minute keeps proxies
    // from closing the stream; a stop is seen within a second.
    std::string text = "retry: 1000\n: steelyard\n\n";
    int quietSeconds = 0;
    while (!fleet.context.stopping && !fleet.board.stopping()) {
      if (!text.empty() && !sink.write(text.data(), text.size())) return false;
      text.clear();
      for (const BoardEvent& event : fleet.board.eventsAfter(seq, std::chrono::seconds(1))) {
        text += fmt::format("id: {}\nevent: {}\ndata: {}\n\n", event.seq, event.kind, event.json);
        seq = event.seq;
      }
      quietSeconds = text.empty() ? quietSeconds + 1 : 0;
      if (quietSeconds == 15) {
        text = ": \n\n";
        quietSeconds = 0;
      }
    }
    sink.done();
    return true;
  });
}

void streamSales(Fleet& fleet, const httplib::Request& req, httplib::Response& res) {
  const std::int64_t after = queryNumber(req, "after", 0, 0, std::numeric_limits<std::int64_t>::max());
  const std::int64_t limit = queryNumber(req, "limit", SalesFeed::kDefaultLimit, 1, SalesFeed::kMaxLimit);
  // Written on this worker's own connection as the reader takes it: never
  // the whole answer in memory. A failure half-way cuts the answer short,
  // so the reader sees a broken body rather than a page that seems whole.
  res.set_chunked_content_provider(kJson, [&fleet, after, limit](std::size_t, httplib::DataSink& sink) {
    try {
      SalesFeed feed(fleet.context.connection());
      bool open = true;
      feed.write(after, limit, [&](std::string_view piece) {
        open = sink.write(piece.data(), piece.size());
        return open;
      });
      if (!open) return false;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "GET /api/v1/sales: %s\n", e.what());
      return false;
    }
    sink.done();
    return true;
  });
}

// Seconds since a stored local time "YYYY-MM-DD HH:NN:SS"; none when it is not one.
std::optional<double> ageOf(const std::string& stored) {
  std::tm tm{};
  if (std::sscanf(stored.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::difftime(std::time(nullptr), std::mktime(&tm));
}

std::string metrics(Fleet& fleet) {
  store::Connection& c = fleet.context.connection();
  const std::shared_ptr<const ScaleSnapshot> snapshot = fleet.scales.current();
  const std::vector<ScaleState>& scales = snapshot->scales;
  std::string out =
      "# HELP steelyard_scale_reachable Whether the network guard reaches the scale (1) or not (0).\n"
      "# TYPE steelyard_scale_reachable gauge\n";
  for (const ScaleState& s : scales)
    if (s.reachable)
      out += fmt::format("steelyard_scale_reachable{{scale=\"{}\",address=\"{}\"}} {}\n", s.scaleNo,
                         prometheusLabel(s.address), *s.reachable ? 1 : 0);
  out +=
      "# HELP steelyard_scale_last_collection_age_seconds Seconds since the scale's last completed sales "
      "collection.\n# TYPE steelyard_scale_last_collection_age_seconds gauge\n";
  for (const ScaleState& s : scales)
    if (const auto age = s.lastCollection ? ageOf(*s.lastCollection) : std::nullopt)
      out += fmt::format("steelyard_scale_last_collection_age_seconds{{scale=\"{}\",address=\"{}\"}} {}\n",
                         s.scaleNo, prometheusLabel(s.address), *age);
  const JobTally tally = fleet.board.tally();
  out +=
      "# HELP steelyard_jobs_total Jobs the service ran, by outcome.\n# TYPE steelyard_jobs_total counter\n";
  out += fmt::format("steelyard_jobs_total{{outcome=\"done\"}} {}\n", tally.done);
  out += fmt::format("steelyard_jobs_total{{outcome=\"failed\"}} {}\n", tally.failed);
  out += fmt::format("steelyard_jobs_total{{outcome=\"stopped\"}} {}\n", tally.stopped);
  std::size_t running = 0;
  for (const RunView& run : fleet.board.runs()) running += run.state == RunState::Running ? 1 : 0;
  out += "# HELP steelyard_runs_running Download runs under way.\n# TYPE steelyard_runs_running gauge\n";
  out += fmt::format("steelyard_runs_running {}\n", running);
  // The feed's cursor only grows: it counts every transaction ever stored.
  auto& q = c.statement("select coalesce(max(SEQ), 0) from SY_API_SALES");
  q.executeStep();
  const std::int64_t collected = q.getColumn(0).getInt64();
  q.reset();
  out +=
      "# HELP steelyard_transactions_collected_total Sales transactions stored by the station.\n"
      "# TYPE steelyard_transactions_collected_total counter\n";
  out += fmt::format("steelyard_transactions_collected_total {}\n", collected);
  fleet.context.stats.writePrometheus(out);
  return out;
}

}  // namespace

void addFleetRoutes(Routes& routes, ServiceContext& ctx) {
  auto fleet = std::make_shared<Fleet>(ctx);
  routes.add("POST", "/api/v1/downloads", kJobsWrite,
             [fleet](const httplib::Request& req, httplib::Response& res, const Caller&) {
               postDownloads(*fleet, req, res);
             });
  routes.add("GET", "/api/v1/jobs", kFleetView, [fleet](const httplib::Request&, httplib::Response& res, const Caller&) {
    json jobs = json::array();
    for (const RunView& run : fleet->board.runs()) jobs.push_back(runJson(run));
    answer(res, {{"jobs", jobs}});
  });
  routes.add("GET", R"(/api/v1/jobs/(\d+))", kFleetView,
             [fleet](const httplib::Request& req, httplib::Response& res, const Caller&) {
               const std::string text = req.matches[1];
               std::int64_t id = 0;
               std::from_chars(text.data(), text.data() + text.size(), id);
               const auto run = fleet->board.run(id);
               if (!run) throw HttpError(404, Exception::formatCatalog(Id::err_api_job_not_found, id));
               answer(res, runJson(*run));
             });
  routes.add("GET", "/api/v1/events", kFleetView,
             [fleet](const httplib::Request& req, httplib::Response& res, const Caller&) {
               streamEvents(*fleet, req, res);
             });
  routes.add("GET", "/api/v1/sales", kSalesRead,
             [fleet](const httplib::Request& req, httplib::Response& res, const Caller&) {
               streamSales(*fleet, req, res);
             });
  routes.add("GET", "/api/v1/scales", kFleetView, [fleet](const httplib::Request&, httplib::Response& res, const Caller&) {
    res.set_content(R"({"scales":)" + fleet->scales.current()->json + "}", kJson);
  });
  routes.add("GET", R"((?:/api/v1)?/metrics)", kNoScope,
             [fleet](const httplib::Request&, httplib::Response& res, const Caller&) {
               res.set_content(metrics(*fleet), "text/plain; version=0.0.4; charset=utf-8");
             });
  routes.add(
      "GET", "/", kNoScope,
      [page = std::make_shared<const std::string>(dashboardPage())](const httplib::Request&, httplib::Response& res,
                                                                    const Caller&) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'");
        res.set_content(*page, "text/html; charset=utf-8");
      },
      true);
  // 全部停止 for every run still going, as the desktop's stop button does.
  routes.onStop([fleet] { fleet->board.stopAll(); });
}

}  // namespace steelyard::api

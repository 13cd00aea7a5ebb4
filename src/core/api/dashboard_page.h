#pragma once
// The fleet dashboard: one self-contained HTML page (inline style and
// script, nothing fetched from elsewhere) in the station's language. It asks
// once for an access token (kept in the tab's sessionStorage), then reads
// GET /api/v1/scales and /api/v1/jobs with it and follows /api/v1/events.
#include <string>

namespace steelyard::api {

std::string dashboardPage();

}  // namespace steelyard::api

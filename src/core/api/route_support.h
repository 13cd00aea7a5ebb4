#pragma once
// What every group of endpoints reads and answers alike.
#include <cstdint>

#include "core/api/routes.h"

namespace steelyard::api {

inline constexpr const char* kJson = "application/json; charset=utf-8";

// A whole-number query parameter within min..max; `fallback` when absent.
// Anything else is 400 naming the parameter and the range.
std::int64_t queryNumber(const httplib::Request& req, const char* name, std::int64_t fallback, std::int64_t min,
                         std::int64_t max);

}  // namespace steelyard::api

/*
 * Reads a whole-number query parameter strictly. An absent parameter gives the fallback. Anything
 * from_chars cannot consume entirely, or anything outside min..max, becomes a 400 HttpError that
 * names the parameter.
 */
#include "core/api/route_support.h"

#include <httplib.h>

#include <charconv>
#include <string>

#include "core/i18n/error.h"

namespace steelyard::api {

std::int64_t queryNumber(const httplib::Request& req, const char* name, std::int64_t fallback, std::int64_t min,
                         std::int64_t max) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty value, trailing text such as "10x", a leading "+" or a space all fail here, because
  // from_chars accepts none of them.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    throw HttpError(400,
                    Exception::formatCatalog(mainconsts::Id::err_api_query_invalid, name, text,
                                             static_cast<long long>(min), static_cast<long long>(max)),
                    name);
  return value;
}

}  // namespace steelyard::api

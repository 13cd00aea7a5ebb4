/*
 * Checks and builds the plain date and time fields and formats them as zero-padded text; now()
 * passes the current instant to fromSystemClock, which splits it into local broken-down time.
 */
#include "core/link/timestamp.h"

#include <ctime>

#include <fmt/format.h>

namespace steelyard::link {

bool Date::valid() const {
  // The year range is checked first; chrono's ok() then rejects impossible month and day pairs
  // such as February 29 in a non-leap year.
  if (year < 1 || year > 9999) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  return ymd.ok();
}

bool TimeOfDay::valid() const { return hour < 24 && minute < 60 && second < 60; }

DateTime DateTime::now() { return fromSystemClock(std::chrono::system_clock::now()); }

DateTime DateTime::fromSystemClock(std::chrono::system_clock::time_point tp) {
  const std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateTime{Date{tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)},
                  TimeOfDay{static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                            static_cast<unsigned>(tm.tm_sec > 59 ? 59 : tm.tm_sec)}};
}

std::string formatDate(const Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }
std::string formatTime(const TimeOfDay& t) { return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second); }
std::string formatDateTime(const DateTime& dt) { return formatDate(dt.date) + ' ' + formatTime(dt.time); }

}  // namespace steelyard::link

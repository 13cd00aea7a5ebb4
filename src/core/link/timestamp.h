#pragma once
// Calendar date and clock time as the scale fields carry them: plain fields,
// no time zone (scales and station work in local time).
#include <chrono>
#include <compare>
#include <string>

namespace steelyard::link {

struct Date {
  int year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  bool valid() const;  // a real calendar date with year 1..9999
  auto operator<=>(const Date&) const = default;
};

struct TimeOfDay {
  unsigned hour = 0;    // 0..23
  unsigned minute = 0;  // 0..59
  unsigned second = 0;  // 0..59
  bool valid() const;
  auto operator<=>(const TimeOfDay&) const = default;
};

struct DateTime {
  Date date;
  TimeOfDay time;
  bool valid() const { return date.valid() && time.valid(); }
  auto operator<=>(const DateTime&) const = default;

  // Local wall-clock time now, to the second.
  static DateTime now();
  // A point in time as local wall-clock time.
  static DateTime fromSystemClock(std::chrono::system_clock::time_point tp);
};

std::string formatDate(const Date& d);            // "YYYY-MM-DD"
std::string formatTime(const TimeOfDay& t);       // "HH:NN:SS"
std::string formatDateTime(const DateTime& dt);   // "YYYY-MM-DD HH:NN:SS"

}  // namespace steelyard::link

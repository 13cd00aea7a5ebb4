/*
 * Converts a JobValue's held value to a number or to text, raising std::invalid_argument when the
 * held type or text does not fit.
 */
#include "core/jobs/job_value.h"

#include <charconv>
#include <stdexcept>

namespace steelyard::jobs {

std::int64_t JobValue::toInt() const {
  if (!value_.has_value()) return 0;
  if (auto n = std::any_cast<std::int64_t>(&value_)) return *n;
  if (auto s = std::any_cast<std::string>(&value_)) {
    std::int64_t n = 0;
    const char* end = s->data() + s->size();
    auto [ptr, ec] = std::from_chars(s->data(), end, n);
    // The whole text must parse: "-7" gives -7, while "", " 7", "+7" and "7x" raise.
    if (ec == std::errc() && ptr == end && !s->empty()) return n;
    throw std::invalid_argument("not a number: \"" + *s + "\"");
  }
  throw std::invalid_argument("job value is not a number");
}

std::string JobValue::toText() const {
  if (!value_.has_value()) return {};
  if (auto s = std::any_cast<std::string>(&value_)) return *s;
  // A number becomes its decimal text, so 42 gives "42".
  if (auto n = std::any_cast<std::int64_t>(&value_)) return std::to_string(*n);
  throw std::invalid_argument("job value is not a text");
}

}  // namespace steelyard::jobs

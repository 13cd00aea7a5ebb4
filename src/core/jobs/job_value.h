#pragma once
// The Data and Param values a job is created with: nothing, a number, a
// text or a shared object (a target stream, a data source). Each job class
// documents what it takes.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace steelyard::jobs {

class JobValue {
 public:
  JobValue() = default;
  template <typename T>
    requires std::is_integral_v<T>
  JobValue(T n) : value_(static_cast<std::int64_t>(n)) {}
  JobValue(std::string text) : value_(std::move(text)) {}
  JobValue(const char* text) : value_(std::string(text)) {}
  template <typename T>
  JobValue(std::shared_ptr<T> object) : value_(std::move(object)) {}

  bool empty() const { return !value_.has_value(); }
  bool isNumber() const { return value_.type() == typeid(std::int64_t); }
  bool isText() const { return value_.type() == typeid(std::string); }

  // The number; 0 when empty; a text must hold a whole decimal number.
  // Anything else raises std::invalid_argument.
  std::int64_t toInt() const;
  // The text; a number as its decimal text; "" when empty.
  std::string toText() const;
  // The object when it was given as exactly std::shared_ptr<T>, else null.
  template <typename T>
  std::shared_ptr<T> object() const {
    if (auto p = std::any_cast<std::shared_ptr<T>>(&value_)) return *p;
    return nullptr;
  }

 private:
  std::any value_;
};

}  // namespace steelyard::jobs

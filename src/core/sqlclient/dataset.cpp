/*
 * Decodes a scale's dataset stream into field definitions and one flat, row-major vector of
 * values, and renders single values as grid text. load reads the definitions, then rows until the
 * stream ends, with readValue choosing each value's encoding by the field's type byte. displayText
 * picks a format from the stored variant and the field type, handing dates to formatDateTime and
 * currency or BCD to formatDecimal.
 */
#include "core/sqlclient/dataset.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/link/memory_stream.h"

namespace steelyard::sqlclient {

namespace {

template <typename T>
T readLe(link::ByteReader& in) {
  // The stream is little-endian, like the machines the station runs on.
  T value;
  // Copies the raw bytes into the value, so the result is correct only on a little-endian host.
  in.read(&value, sizeof value);
  return value;
}

std::string readSized(link::ByteReader& in) {
  const auto n = readLe<std::uint32_t>(in);
  const auto bytes = in.readSpan(n);  // checked against what arrived before anything is allocated
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

FieldValue readValue(link::ByteReader& in, std::uint8_t type) {
  switch (static_cast<TFieldType>(type)) {
    case TFieldType::ftString: return readSized(in);
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return std::int64_t{readLe<std::int32_t>(in)};
    // A word travels in four bytes but keeps only its low 16 bits: 0x00012345 gives 0x2345, which
    // is 9029.
    case TFieldType::ftWord: return std::int64_t{readLe<std::uint32_t>(in) & 0xFFFF};
    // Any nonzero byte counts as true.
    case TFieldType::ftBoolean: return in.readByte() != 0;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return readLe<double>(in);
    case TFieldType::ftLargeint: return readLe<std::int64_t>(in);
  }
  // Types outside the switch read no bytes and leave the value empty.
  return std::monostate{};
}

// Up to four decimals, as a currency holds them, without trailing zeros.
std::string formatDecimal(double value) {
  // Four decimals, then trailing zeros and a bare point go: 12.5 gives "12.5000" then "12.5", and
  // 3.0 gives "3". The point stops the loop before integer zeros, so 10.0 stays "10". -0.00001
  // rounds to "-0" and becomes "0".
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

TXSQLClient TXSQLClient::load(std::span<const std::uint8_t> stream) {
  link::ByteReader in(stream);
  TXSQLClient data;
  const auto count = readLe<std::uint16_t>(in);
  for (std::uint16_t i = 0; i < count; ++i) {  // grows with definitions that arrived
    FieldDef field;
    field.displayLabel = readSized(in);
    field.name = readSized(in);
    field.size = readLe<std::uint16_t>(in);
    field.dataType = in.readByte();
    field.readOnly = in.readByte() == 1;
    data.fields_.push_back(std::move(field));
  }
  // Without fields no row can be read; recordCount then reports zero.
  if (data.fields_.empty()) return data;
  while (!in.atEnd()) {
    const std::size_t rowStart = in.position();
    for (const FieldDef& field : data.fields_) data.values_.push_back(readValue(in, field.dataType));
    // When every field's type reads no bytes the row consumed nothing, so the empty values just
    // pushed are dropped and the loop ends instead of spinning forever.
    if (in.position() == rowStart) {  // fields that take no bytes: no row can end the stream
      data.values_.resize(data.values_.size() - data.fields_.size());
      break;
    }
  }
  return data;
}

std::string formatDateTime(double value, TFieldType type) {
  // Beyond the years 1 .. 9999 a value is no date; it is shown as a number.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return fmt::format("{}", value);
  // Negative values count days backwards but the fraction forwards.
  auto days = static_cast<std::int64_t>(std::trunc(value));
  // For example, 1.25 gives day 1 and 21600 seconds, 1899-12-31 06:00:00; -1.25 gives day -1 and
  // again 21600 seconds, 1899-12-29 06:00:00.
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value - static_cast<double>(days)) * 86400.0));
  if (seconds >= 86400) {
    seconds -= 86400;
    // A fraction that rounds up to a full day carries in the direction the sign counts: -1.999999
    // becomes day -2 at 00:00:00.
    days += value < 0 ? -1 : 1;
  }
  using namespace std::chrono;
  const year_month_day date{sys_days{year{1899} / December / 30} + std::chrono::days{days}};
  const std::string dateText =
      fmt::format("{:04}-{:02}-{:02}", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  const std::string timeText = fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  switch (type) {
    case TFieldType::ftDate: return dateText;
    case TFieldType::ftTime: return timeText;
    default: return dateText + " " + timeText;
  }
}

std::string TXSQLClient::displayText(std::size_t record, std::size_t field) const {
  const FieldValue& v = value(record, field);
  const auto type = static_cast<TFieldType>(fields_[field].dataType);
  if (const auto* text = std::get_if<std::string>(&v)) return *text;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* d = std::get_if<double>(&v)) {
    switch (type) {
      case TFieldType::ftCurrency:
      case TFieldType::ftBCD: return formatDecimal(*d);
      case TFieldType::ftDate:
      case TFieldType::ftTime:
      case TFieldType::ftDateTime: return formatDateTime(*d, type);
      default: return fmt::format("{}", *d);
    }
  }
  return {};
}

}  // namespace steelyard::sqlclient

#pragma once
// TXSQLClient: the rows a scale's SQL service returns, loaded from its
// dataset stream (little-endian):
//   LE16 field count; per field two LE32-sized strings (display label, field
//   name), LE16 size, type byte, read-only flag byte; then rows until the end
//   of the stream, per field: 1 a LE32-sized string; 2, 3, 4, 14 a 32-bit
//   integer; 5 one byte; 6 a double; 7, 8 a double (fractions kept); 9-11 a
//   double date-time (days since 1899-12-30); 25 a 64-bit integer; any other
//   type takes no bytes and stays empty.
// A hostile stream never reads past its bytes and never allocates beyond a
// small multiple of them: every length is checked against what arrived.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace steelyard::sqlclient {

enum class TFieldType : std::uint8_t {
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftAutoInc = 14,
  ftLargeint = 25,
};

struct FieldDef {
  std::string displayLabel;
  std::string name;
  std::uint16_t size = 0;
  std::uint8_t dataType = 0;  // a TFieldType, or another number the station does not read
  bool readOnly = false;
};

// Empty, text, integer, boolean, or a double (float, currency, BCD, date-time).
using FieldValue = std::variant<std::monostate, std::string, std::int64_t, bool, double>;

class TXSQLClient {
 public:
  // Raises the stream read error when the stream ends inside a definition or
  // a row; nothing is kept then.
  static TXSQLClient load(std::span<const std::uint8_t> stream);

  const std::vector<FieldDef>& fields() const { return fields_; }
  std::size_t recordCount() const { return fields_.empty() ? 0 : values_.size() / fields_.size(); }
  const FieldValue& value(std::size_t record, std::size_t field) const {
    return values_[record * fields_.size() + field];
  }
  // The value as the grid shows it: dates "YYYY-MM-DD", times "HH:MM:SS"
  // rounded to the second, currency and BCD with their fractions.
  std::string displayText(std::size_t record, std::size_t field) const;

 private:
  std::vector<FieldDef> fields_;
  std::vector<FieldValue> values_;  // row after row
};

// A date-time (days since 1899-12-30, fraction = time of day) as text,
// rounded to the nearest second; the part of type 9, 10 or 11.
std::string formatDateTime(double value, TFieldType type);

}  // namespace steelyard::sqlclient

#pragma once
// The scale's SQL service: runs one statement on the scale's own SQLite
// database and builds the reply the station reads:
//   0, LE32 length, error text            the statement failed
//   1, 0                                  done, no rows
//   1, 1, LE32 length, dataset stream     rows
// The dataset stream: LE16 field count; per field two LE32-sized strings
// (display label, field name), LE16 size, type byte, read-only flag; then
// per row per field the value (1 string: LE32-sized text, 25 int64:
// 8 bytes, 6 float: 8-byte double), all little-endian. A column declared
// SMALLINT, INT, WORD, BOOLEAN, FLOAT, CURRENCY, BCD, DATE, TIME, DATETIME,
// AUTOINC or BIGINT is sent as that field type (2-byte and 4-byte integers
// as 32 bits, booleans as one byte, the rest as doubles, dates as days
// since 1899-12-30).
#include <filesystem>
#include <memory>
#include <string>

#include "sim/scale.h"

namespace SQLite {
class Database;
}

namespace steelyard::sim {

// Field type numbers of the dataset stream that the service uses.
namespace fieldtype {
inline constexpr std::uint8_t String = 1;
inline constexpr std::uint8_t Float = 6;
inline constexpr std::uint8_t LargeInt = 25;
}  // namespace fieldtype

class SqlService {
 public:
  // Opens (creating when missing) the database and adds the sample tables
  // PLU and SALES when they do not exist.
  explicit SqlService(const std::filesystem::path& database);
  ~SqlService();

  Bytes execute(const std::string& statement);

 private:
  std::unique_ptr<SQLite::Database> db_;
};

}  // namespace steelyard::sim

/*
 * Reads, upserts and deletes the single SY_SCALE_WATERMARK row a scale can have, since SCALENO is
 * that table's key. Each call runs one cached statement on the caller's connection and opens no
 * transaction of its own, so a write joins whatever transaction the caller holds.
 */
#include "core/store/scale_watermark.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace steelyard::store {

std::optional<std::int64_t> scaleWatermark(Connection& c, int scaleNo) {
  auto& q = c.statement("select LASTRVER from SY_SCALE_WATERMARK where SCALENO = ?");
  q.bind(1, scaleNo);
  if (!q.executeStep()) return std::nullopt;
  const std::int64_t value = q.getColumn(0).getInt64();
  q.reset();
  return value;
}

void setScaleWatermark(Connection& c, int scaleNo, std::int64_t lastRowVersion) {
  auto& q = c.statement(
      "insert into SY_SCALE_WATERMARK(SCALENO, LASTRVER) values(?, ?) "
      "on conflict(SCALENO) do update set LASTRVER = excluded.LASTRVER");
  q.bind(1, scaleNo);
  q.bind(2, lastRowVersion);
  q.exec();
}

void clearScaleWatermark(Connection& c, int scaleNo) {
  auto& q = c.statement("delete from SY_SCALE_WATERMARK where SCALENO = ?");
  q.bind(1, scaleNo);
  q.exec();
}

}  // namespace steelyard::store

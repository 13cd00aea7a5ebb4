#pragma once
// The HTTP service's JSON objects <-> the station's rows: PLUs, the tables
// of departments, main groups and tax rates, a PLU's promotions and
// scheduled changes. Members are named as the station's columns (PLUNO,
// PLUNAME, SLPRC, ...). Money, rates and numbers are JSON numbers with the
// station's decimals; a number may also come as a decimal text ("12.50"),
// which keeps every digit a client typed.
//
// Every value is read against its field (store/field_limits.h, the same
// limits and messages as the command line, the windows and the import), so
// a value no record can carry raises FieldRefused naming the member, with
// the station's message naming the field and its range. A member the row
// does not have, or a value of the wrong JSON kind, is refused the same
// way. No I/O, no database: the routes feed the rows to the station's own
// write paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/content/plu_codec.h"
#include "core/content/plu_record.h"
#include "core/content/plu_schedule.h"
#include "core/content/promotions.h"
#include "core/content/table_files.h"
#include "core/i18n/error.h"

namespace steelyard::api {

using Json = nlohmann::json;

// A refused value of one member; what() is the station's message.
class FieldRefused : public Exception {
 public:
  FieldRefused(const std::string& message, std::string field)
      : Exception(message), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

// The object's record number under `key` (PLUNO, DPTNO, ...), read against
// `limit`; a missing key raises err_api_field_missing.
std::int64_t keyOf(const Json& object, const store::FieldLimit& limit);

// ---- PLUs ----
Json pluToJson(const content::PluRecord& plu);
// Sets on `plu` every member the object gives (what it lacks stays as it
// is), prices checked at the formats' decimal places. RVER is the station's
// and ignored when given, so a row read can be written back as it is.
void applyPluJson(const Json& object, content::PluRecord& plu, const content::PluWireFormats& formats);

// ---- departments, main groups, tax rates (one layout each) ----
Json tableRowToJson(const content::TableFileLayout& layout, const std::vector<std::string>& cells);
// The row's cells (key, then the body in layout order) from the object over
// `cells` (an existing row's; empty for a new one, which must then give
// every member).
std::vector<std::string> tableCellsOf(const Json& object, const content::TableFileLayout& layout,
                                      std::vector<std::string> cells);

// ---- promotions: {"PLUNO": n, "PROMOTIONS": [{SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME}]}
Json promotionsToJson(std::int64_t pluNo, const std::vector<content::PromotionRow>& rows);
// The PLU's promotion rows (MMXTYP 0), checked as the station checks a
// typed row; an entry's missing dates and times are those of a new row
// (today, the whole day).
std::vector<content::PromotionRow> promotionsOf(const Json& object, const link::Date& today);

// ---- scheduled changes: {"PLUNO": n, "DUEAT": "YYYY-MM-DD HH:NN", SLPRC, ...}
struct ScheduleRequest {
  std::int64_t pluNo = 0;
  std::string dueAt;
  content::ScheduledValues values;
};
ScheduleRequest scheduleOf(const Json& object);
Json scheduleToJson(const content::ScheduledChange& change);

}  // namespace steelyard::api

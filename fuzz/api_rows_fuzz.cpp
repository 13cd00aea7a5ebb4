// The JSON-to-rows mapper over arbitrary request bodies: every row either
// maps or raises the station's refusal (FieldRefused or Exception), never
// anything else. A PLU that maps passes the record's own checks and comes
// back from its JSON unchanged; so do table rows and promotions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/api/rows.h"
#include "core/content/plu_codec.h"
#include "core/store/field_limits.h"

using namespace steelyard;
using api::Json;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// Runs one mapping; the station's refusals are answers, anything else a fault.
template <typename Map>
void mapping(Map&& map) {
  try {
    map();
  } catch (const Exception&) {
  }
}

void onePlu(const Json& row) {
  const content::PluWireFormats formats;
  content::PluRecord plu;
  mapping([&] {
    plu.PLUNO = api::keyOf(row, store::limits::PLUNO);
    api::applyPluJson(row, plu, formats);
    content::checkPluLimits(plu, formats);
    content::PluRecord back;
    api::applyPluJson(api::pluToJson(plu), back, formats);
    back.RVER = plu.RVER;
    require(back == plu);
  });
}

void oneTableRow(const Json& row) {
  for (const content::TableFileLayout* layout :
       {&content::kDepartmentFile, &content::kMainGroupFile, &content::kTaxFile})
    mapping([&] {
      const auto cells = api::tableCellsOf(row, *layout, {});
      require(api::tableCellsOf(api::tableRowToJson(*layout, cells), *layout, {}) == cells);
    });
}

void onePromotion(const Json& row) {
  const link::Date today{2026, 1, 1};
  mapping([&] {
    const auto rows = api::promotionsOf(row, today);
    require(api::promotionsOf(api::promotionsToJson(rows.empty() ? 1 : rows[0].PLUNO, rows), today) == rows);
  });
  mapping([&] { api::scheduleOf(row); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json body = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (body.is_discarded()) return 0;
  const Json rows = body.is_array() ? body : Json::array({body});
  for (const Json& row : rows) {
    onePlu(row);
    oneTableRow(row);
    onePromotion(row);
  }
  return 0;
}

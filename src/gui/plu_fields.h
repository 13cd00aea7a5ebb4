#pragma once
// The PLU fields the windows edit, by column name: a field's value as an
// editor shows it and the record member it is written to.
#include <QVariant>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/content/plu_record.h"
#include "core/i18n/mainconsts.h"

namespace steelyard::gui {

// Sets the named XBAS_PLU_MAIN column of the record from an editor's value
// (numbers as numbers, prices as decimal text; empty: 0). False for a name
// the record does not carry; a text that is not a number raises, and so does
// a number its record field cannot carry, naming the field's caption
// (store/field_limits.h: "皮重: 70000 超出 0..65535").
bool setPluField(content::PluRecord& plu, std::string_view field, const QVariant& value);
// The named column's value (prices as decimal text); invalid for an unknown name.
QVariant pluField(const content::PluRecord& plu, std::string_view field);

// The option switches of STATUS: caption and bit, in the pages' order;
// hidden ones are kept as they are but not offered.
struct StatusSwitch {
  mainconsts::Id caption;
  std::int64_t bit;
  bool hidden;
};
std::span<const StatusSwitch> statusSwitches();

}  // namespace steelyard::gui

#pragma once
// The station's own message for a number or code that another row already
// holds ("税率 3 已存在"). One table maps every unique column of the station
// tables to its message; every add and edit asks it before writing, so
// SQLite's constraint text never reaches the operator.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/store/connection.h"

namespace steelyard::store {

using KeyValue = std::variant<std::int64_t, std::string>;

// Raises the column's message when a row of `table` other than the one at
// `exceptRowId` (0: none, a new row) holds `value` in `column`. A column the
// table does not list is not unique and passes.
void requireUnusedKey(Connection& c, std::string_view table, std::string_view column, const KeyValue& value,
                      std::int64_t exceptRowId = 0);

}  // namespace steelyard::store

#pragma once

#include <SQLiteCpp/Statement.h>

#include <initializer_list>
#include <string>

#include "core/store/connection.h"
#include "core/store/transaction_guard.h"

namespace steelyard::gui::testing {

// Named PLUs straight into the table, for windows that only need rows to show.
inline void addPlus(store::Connection& c, std::initializer_list<int> numbers) {
  store::TransactionGuard guard(c);
  SQLite::Statement& insert = c.statement("insert into XBAS_PLU_MAIN(PLUNO, PLUNAME) values(?, ?)");
  for (int no : numbers) {
    insert.bind(1, no);
    insert.bind(2, "P" + std::to_string(no));
    insert.exec();
    insert.reset();
  }
  guard.commit();
}

}  // namespace steelyard::gui::testing

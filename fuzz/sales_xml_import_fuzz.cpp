// The sales XML import on arbitrary files into a scratch database: a file
// imports or raises an error, and a file that fails leaves no row behind.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/exchange/sales_export.h"
#include "core/i18n/error.h"
#include "core/store/database.h"
#include "fuzz_support.h"

using namespace steelyard;

namespace {

store::Connection& scratchConnection() {
  struct Scratch {
    store::Database database{fuzz::scratchFolder() / "DB" / "MainData.db"};
    Scratch() {
      database.CreateDatabaseIfMissing();
      database.mainConnection().exec("PRAGMA synchronous=OFF");  // a scratch file: no syncs
    }
  };
  static Scratch scratch;
  return scratch.database.mainConnection();
}

int salesRows(store::Connection& c) {
  SQLite::Statement q(c.db(),
                      "select (select count(*) from POS_HEAD) + (select count(*) from POS_DETAIL) + "
                      "(select count(*) from POS_PAY)");
  q.executeStep();
  return q.getColumn(0).getInt();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  store::Connection& c = scratchConnection();
  const std::string file = fuzz::writeInput("sales.xml", data, size);
  try {
    exchange::importSalesXml(c, {file});
  } catch (const Exception&) {
    if (salesRows(c) != 0) std::abort();
  } catch (const SQLite::Exception&) {
    // a line the schema refuses (no ID, one ID twice) is still reported in SQLite's words
    if (salesRows(c) != 0) std::abort();
  }
  c.exec("delete from POS_DETAIL; delete from POS_PAY; delete from POS_HEAD");
  return 0;
}

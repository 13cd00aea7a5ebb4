#pragma once
// PLUs in the local database: XBAS_PLU_MAIN rows with their XBAS_PLU_BCD
// barcodes, read into and written from PluRecord. Prices are the fixed-point
// value of their decimal text (numeric(12,4) -> Amount), never a double's
// rounding. Statements are the connection's kept ones, prepared once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/content/plu_record.h"
#include "core/store/connection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace steelyard::content {

// A numeric(12,4) column as the value of its decimal text; NULL is zero.
link::Amount amountOfColumn(const SQLite::Column& col);

// Where the XBAS_PLU_MAIN columns sit in a query's result ("select A.* ..."),
// looked up by name once; read() then fills a record from the current row
// (barcodes untouched). A column the query lacks stays at its default.
class PluColumns {
 public:
  explicit PluColumns(const SQLite::Statement& query);
  void read(const SQLite::Statement& query, PluRecord& plu) const;

 private:
  std::vector<int> index_;  // per column of the table, -1 when absent
};

// The rows of a PLU query ("select A.* ...", with PLUNO) stepped on
// SQLite's C interface: a download reads every column of every row, and the
// wrapper's object per value costs a tenth of its time.
class PluRows {
 public:
  PluRows(store::Connection& c, const std::string& sql);
  // The next row; false at the end.
  bool next();
  void rewind();
  // The current row's columns (barcodes untouched).
  void read(PluRecord& plu) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  void check(int rc) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
  std::vector<int> index_;  // per column of the table, -1 when absent
};

// The PLU with its barcodes; nullopt when there is none.
std::optional<PluRecord> findPlu(store::Connection& c, std::int64_t pluNo);
// Every PLU ascending by PLUNO, without barcodes.
std::vector<PluRecord> listPlus(store::Connection& c);
// The PLU's barcodes, ascending.
std::vector<std::string> pluBarcodes(store::Connection& c, std::int64_t pluNo);
bool pluExists(store::Connection& c, std::int64_t pluNo);
std::int64_t pluCount(store::Connection& c);

// Replaces the PLU's row (every column, RVER as the record holds it) and its
// barcode rows, inside the caller's transaction.
void replacePlu(store::Connection& c, const PluRecord& plu);

// The PLU, its barcodes, trace codes and picture, in one transaction; its
// promotions stay. False when there was no such PLU.
bool deletePlu(store::Connection& c, std::int64_t pluNo);

// Every PLU with its barcodes and pictures, in one transaction (全部删除 and
// the start-up import): no picture is left to reattach to a new PLU of the
// same number.
void deleteAllPlus(store::Connection& c);

// XBAS_PLU_SELECT := the given PLU numbers, in one transaction (the rows
// the download of selected PLUs reads).
void selectPlusForDownload(store::Connection& c, const std::vector<std::int64_t>& pluNos);

}  // namespace steelyard::content

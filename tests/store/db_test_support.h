#pragma once
// Small helpers for the database tests: a temporary folder removed at the
// end, and a database created in it from the template.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "store/temp_folder.h"

namespace steelyard::store::testing {

// A fresh database file DB/MainData.db in its own temporary folder.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = std::make_unique<Database>(folder.path() / "DB" / "MainData.db");
    database->CreateDatabaseIfMissing();
  }

  Connection& conn() { return database->mainConnection(); }

  // Single integer of a query on a separate plain handle (sees committed data only).
  long long scalar(const std::string& sql) {
    SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }

  TempFolder folder;
  std::unique_ptr<Database> database;
};

// The message of the exception fn raises ("" when it raises none).
template <typename Fn>
std::string messageOf(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace steelyard::store::testing

#pragma once
// A station data folder with a new database in the temporary folder, made
// once per benchmark program and removed at its end.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/xdb_config.h"

namespace steelyard::bench {

struct BenchStation {
  explicit BenchStation(const std::string& stem)
      : root(std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(std::random_device{}()))),
        folder(root, store::DataFolder::Origin::Explicit),
        database(std::make_shared<store::Database>(folder.databaseFile())) {
    folder.ensureFolders();
    database->CreateDatabaseIfMissing();
  }
  ~BenchStation() {
    database->closeAllConnections();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;

  std::filesystem::path root;
  store::DataFolder folder;
  std::shared_ptr<store::Database> database;
};

// The delimited PLU import's columns of the benches' files: PLU, name,
// weighed flag, price, ingredients, barcodes.
inline void enableImportColumns(store::TXDBConfig& settings) {
  const std::pair<const char*, int> columns[] = {{"PLU", 0},   {"PLUNAME", 1}, {"WGHFlag", 2},
                                                 {"PRICE", 3}, {"PLTable", 4}, {"BCDList", 5}};
  for (const auto& [item, sequence] : columns) {
    settings.ImportConfig.Item(item)->SetEnabled(true);
    settings.ImportConfig.Item(item)->Sequence = sequence;
  }
}

}  // namespace steelyard::bench

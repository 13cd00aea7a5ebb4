#pragma once
// A data folder with a fresh database and config.dat's place, files written
// in it, and the system code page set for one test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/i18n/codepage.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/xdb_config.h"

namespace steelyard::exchange::testing {

struct CodePage {
  explicit CodePage(const char* name) { i18n::setSystemCodePage(name); }
  ~CodePage() { i18n::setSystemCodePage(""); }
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class StationTest : public ::testing::Test {
 protected:
  StationTest()
      : folder(std::filesystem::temp_directory_path() /
                   ("sy-exchange-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}())),
               store::DataFolder::Origin::Explicit) {
    folder.ensureFolders();
    database = std::make_unique<store::Database>(folder.databaseFile());
    database->CreateDatabaseIfMissing();
  }
  ~StationTest() override {
    database.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder.root(), ec);
  }
  store::Connection& conn() { return database->mainConnection(); }
  std::filesystem::path configFile() const { return folder.configFile(); }

  // Writes bytes into a file of the data folder and returns its path.
  std::string writeFile(const std::string& name, const std::string& bytes) const {
    const auto path = folder.root() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  store::DataFolder folder;
  std::unique_ptr<store::Database> database;
};

}  // namespace steelyard::exchange::testing

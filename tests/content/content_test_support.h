#pragma once
// Helpers the content tests share: hex bytes, a temporary data folder with a
// database, and the message of a raised error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/error.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"

namespace steelyard::content::testing {

using Bytes = std::vector<std::uint8_t>;

// "0A FF 01" -> bytes; spaces ignored.
inline Bytes hex(std::string_view text) {
  Bytes out;
  int nibble = -1;
  for (char ch : text) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

inline std::string messageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

// A data folder in /tmp with config.dat's place and a fresh database.
class StationTest : public ::testing::Test {
 protected:
  StationTest()
      : folder(std::filesystem::temp_directory_path() /
                   ("sy-content-" + std::to_string(std::random_device{}()) + std::to_string(std::random_device{}())),
               store::DataFolder::Origin::Explicit) {
    folder.ensureFolders();
    database = std::make_shared<store::Database>(folder.databaseFile());
    database->CreateDatabaseIfMissing();
  }
  ~StationTest() override {
    database.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder.root(), ec);
  }
  store::Connection& conn() { return database->mainConnection(); }

  store::DataFolder folder;
  std::shared_ptr<store::Database> database;
};

}  // namespace steelyard::content::testing

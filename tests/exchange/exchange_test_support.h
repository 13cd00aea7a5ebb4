#pragma once
// A data folder with a fresh database and config.dat's place, files written
// in it, and the system code page set for one test.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "content/content_test_support.h"
#include "core/i18n/codepage.h"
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

// The content tests' station with the helpers of the import and export tests.
class StationTest : public content::testing::StationTest {
 protected:
  std::filesystem::path configFile() const { return folder.configFile(); }

  // Writes bytes into a file of the data folder and returns its path.
  std::string writeFile(const std::string& name, const std::string& bytes) const {
    const auto path = folder.root() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

}  // namespace steelyard::exchange::testing

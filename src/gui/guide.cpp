#include "gui/guide.h"

#include <string>
#include <system_error>

namespace steelyard::gui {

namespace fs = std::filesystem;

std::optional<fs::path> findGuidePage(const fs::path& programFolder, std::string_view language) {
  const fs::path roots[] = {
      programFolder / ".." / "share" / "doc" / "steelyard" / "guide",  // installed (/usr/bin)
      programFolder / ".." / ".." / "docs" / "guide",                   // a build tree (build/src/gui)
  };
  for (const std::string_view wanted : {language, std::string_view("en")}) {
    for (const fs::path& root : roots) {
      const fs::path page = (root / std::string(wanted) / "index.html").lexically_normal();
      std::error_code ec;
      if (fs::is_regular_file(page, ec)) return page;
    }
  }
  return std::nullopt;
}

}  // namespace steelyard::gui

#pragma once
// The operator guide: one HTML page per language, installed under
// share/doc/steelyard/guide or built into the build tree's docs/guide.
#include <filesystem>
#include <optional>
#include <string_view>

namespace steelyard::gui {

// The guide's page in language (else the English one) for the programs in
// programFolder; nothing when neither is there.
std::optional<std::filesystem::path> findGuidePage(const std::filesystem::path& programFolder,
                                                   std::string_view language);

}  // namespace steelyard::gui

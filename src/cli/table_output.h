#pragma once
// Aligned plain-text tables on stdout, counting CJK characters two columns.
#include <cstddef>
#include <string>
#include <vector>

namespace steelyard::cli {

// Terminal columns a UTF-8 text takes: CJK and full-width characters two.
std::size_t displayWidth(const std::string& text);
// One header line, then the rows; no decoration.
void printTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

}  // namespace steelyard::cli

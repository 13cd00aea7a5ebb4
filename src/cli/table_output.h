#pragma once
// Results as plain aligned columns: one header line, no decoration; CJK and
// full-width characters take two terminal columns.
#include <cstddef>
#include <string>
#include <vector>

namespace steelyard::cli {

std::size_t displayWidth(const std::string& text);
void printTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

}  // namespace steelyard::cli

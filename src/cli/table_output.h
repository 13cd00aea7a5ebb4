#pragma once
// Aligned plain-text tables on stdout, counting CJK characters two columns,
// and the one rule every printer of stored or received text follows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace steelyard::cli {

// The text with its control characters escaped (\r, \n, \t, others as
// \x1b or \u009b for C1 controls), so that text from a scale or an import
// can never move the cursor or drive the terminal.
std::string printableText(std::string_view text);
// Terminal columns a UTF-8 text takes: CJK and full-width characters two.
std::size_t displayWidth(const std::string& text);
// One header line, then the rows (printable texts); no decoration.
void printTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

}  // namespace steelyard::cli

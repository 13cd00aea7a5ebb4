#pragma once
// The built-in templates: a 56 x 37 mm subtotal label ("XLBL56370TOTAL")
// and statistics label ("XLBL56370SUM"), kept in the program as the source
// label files they are (written at the station's own protocol version).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/labels/print_label.h"

namespace steelyard::labels {

struct LabelTemplate {
  std::string_view name;
  LabelKind kind;
  std::span<const std::uint8_t> sourceFile;
};

std::vector<LabelTemplate> builtInTemplates();
// The template as a layout; an unknown name raises the catalog's error.
std::unique_ptr<TPrintLabelBasic> loadTemplate(std::string_view name);

}  // namespace steelyard::labels

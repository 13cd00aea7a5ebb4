/*
 * Lists the label templates built into the program, and turns one chosen by name into a layout by
 * loading its bytes as a source label file.
 */
#include "core/labels/label_templates.h"

#include <utility>

#include "core/i18n/error.h"

namespace steelyard::labels {

// Generated from templates/*.LBF by the build.
extern const std::pair<std::string_view, std::span<const std::uint8_t>> kTemplateFiles[];
extern const std::size_t kTemplateFileCount;

std::vector<LabelTemplate> builtInTemplates() {
  std::vector<LabelTemplate> out;
  for (std::size_t i = 0; i < kTemplateFileCount; ++i) {
    const auto& [name, bytes] = kTemplateFiles[i];
    // A name ending in "SUM" gives a statistics (Sum) layout, and every other name gives a
    // subtotal (Total) one.
    out.push_back({name, name.ends_with("SUM") ? LabelKind::Sum : LabelKind::Total, bytes});
  }
  return out;
}

// The template list is rebuilt and searched linearly on each call, and the first entry whose name
// matches is used.
std::unique_ptr<TPrintLabelBasic> loadTemplate(std::string_view name) {
  for (const LabelTemplate& t : builtInTemplates()) {
    if (t.name != name) continue;
    auto label = createLabel(t.kind);
    label->LoadSourceFromBytes(t.sourceFile);
    return label;
  }
  throw Exception::fromCatalog(mainconsts::Id::err_label_template_unknown, std::string(name));
}

}  // namespace steelyard::labels

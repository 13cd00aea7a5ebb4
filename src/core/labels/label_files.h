#pragma once
// Label layout files (*.LBF) of either kind, for callers that do not know
// which layout a file holds: a component stream names its class; a source
// label file does not, so its kind is recognised from the record's
// structure (a record read as the wrong kind does not come out at exactly
// the length its head declares).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/labels/print_label.h"

namespace steelyard::labels {

enum class LabelFileFormat { ComponentStream, Source };

bool isComponentStream(std::span<const std::uint8_t> bytes);
LabelFileFormat fileFormatOf(std::span<const std::uint8_t> bytes);

// The kinds whose record reads to exactly the body the head declares.
std::optional<LabelKind> recogniseSourceKind(std::span<const std::uint8_t> bytes);

// A layout read from the bytes of a file of either kind. `kind` forces the
// layout class; without it the class comes from the file. `name` only
// appears in messages. Unrecognised or damaged contents raise the catalog's
// error.
std::unique_ptr<TPrintLabelBasic> loadLabel(std::span<const std::uint8_t> bytes, const std::string& name,
                                            std::optional<LabelKind> kind = std::nullopt);
std::unique_ptr<TPrintLabelBasic> loadLabelFile(const std::string& path, std::optional<LabelKind> kind = std::nullopt);
void saveLabelFile(const TPrintLabelBasic& label, const std::string& path, LabelFileFormat format);

}  // namespace steelyard::labels

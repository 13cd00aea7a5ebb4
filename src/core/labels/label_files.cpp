/*
 * Tells the two label file formats apart by the component stream's leading signature. For a source
 * file, it tries each label kind in turn until one parses the record to exactly the declared
 * length. loadLabel picks the kind from the stream's stored name, from the caller or from that
 * trial, then creates the label and loads it in the format found.
 */
#include "core/labels/label_files.h"

#include <algorithm>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/component_stream.h"

namespace steelyard::labels {

namespace {

using mainconsts::Id;

bool readsExactly(LabelKind kind, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < link::kRecordHeadSize) return false;
  // The body length is the little-endian 16-bit value in head bytes 4 and 5, e.g. 0x10 0x01 gives
  // 272, and it must equal what follows the head.
  const std::size_t body = bytes[4] | bytes[5] << 8;
  if (body != bytes.size() - link::kRecordHeadSize) return false;
  try {
    auto label = createLabel(kind);
    link::ByteReader r(bytes.subspan(link::kRecordHeadSize));
    label->ReadBinary(r, link::kStationProtocolVersion);
    // A parse that leaves bytes over means the wrong kind, as does one that raises.
    return r.atEnd();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool isComponentStream(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= store::kSignature.size() &&
         std::equal(store::kSignature.begin(), store::kSignature.end(), bytes.begin());
}

LabelFileFormat fileFormatOf(std::span<const std::uint8_t> bytes) {
  return isComponentStream(bytes) ? LabelFileFormat::ComponentStream : LabelFileFormat::Source;
}

std::optional<LabelKind> recogniseSourceKind(std::span<const std::uint8_t> bytes) {
  // Kinds are tried in this order, and the first that reads exactly is taken.
  for (LabelKind kind : {LabelKind::Plu, LabelKind::Total, LabelKind::Sum})
    if (readsExactly(kind, bytes)) return kind;
  return std::nullopt;
}

std::unique_ptr<TPrintLabelBasic> loadLabel(std::span<const std::uint8_t> bytes, const std::string& name,
                                            std::optional<LabelKind> kind) {
  if (isComponentStream(bytes)) {
    store::ComponentReader r(bytes);
    r.readSignature();
    const auto streamed = labelKindFromName(r.readName());
    // The name stored in the stream decides the kind. A name that no kind has, or one that differs
    // from a forced kind, is a type error.
    if (!streamed || (kind && *kind != *streamed)) throw Exception::fromCatalog(Id::err_label_type_error);
    kind = streamed;
  } else if (!kind) {
    kind = recogniseSourceKind(bytes);
    if (!kind) {
      // Every kind's record starts with the label size: one that no scale
      // prints is refused as such (naming the file), not taken for an
      // unknown kind.
      if (bytes.size() >= link::kRecordHeadSize + 4) {
        link::ByteReader r(bytes.subspan(link::kRecordHeadSize));
        // The width is read on its own line so that it comes before the height; argument
        // evaluation order within one call would not ensure this.
        const std::int32_t xLength = link::ReadLE16(r);
        try {
          TPrintLabelBasic::requireSize(xLength, link::ReadLE16(r));
        } catch (const Exception& e) {
          // A size error is raised again with the file's name in front. A size that passes, or a
          // record too short to hold one, falls through to the unknown-kind error.
          throw Exception(name + ": " + e.what());
        }
      }
      throw Exception::fromCatalog(Id::err_label_kind_unknown, name);
    }
  }
  auto label = createLabel(*kind);
  if (isComponentStream(bytes))
    label->LoadFromStream(bytes);
  else
    label->LoadSourceFromBytes(bytes);
  label->setFileName(name);
  return label;
}

std::unique_ptr<TPrintLabelBasic> loadLabelFile(const std::string& path, std::optional<LabelKind> kind) {
  const link::MemoryStream file = link::MemoryStream::loadFromFile(path);
  return loadLabel(file.bytes(), path, kind);
}

void saveLabelFile(const TPrintLabelBasic& label, const std::string& path, LabelFileFormat format) {
  const auto bytes =
      format == LabelFileFormat::ComponentStream ? label.SaveToStream() : label.SaveSourceToBytes();
  link::MemoryStream(bytes).saveToFile(path);
}

}  // namespace steelyard::labels

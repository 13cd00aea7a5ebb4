/*
 * Edits the preset-key sets kept per scale, reads the PLU lists they are filled from, and runs the
 * jobs that move a set's PLU numbers to and from the scale. A key is addressed by a layer, reached
 * through layer(), and a 1-based key number. Its PluNo, its Caption and, on the first layer, the
 * set's ItemCode sit at index key - 1. The editing helpers raise for an unknown layer or key,
 * while the button caption falls back and the receive skips. The download turns an item index into
 * a record number, and the receive splits that number the same way.
 */
#include "core/content/keys.h"

#include <algorithm>
#include <charconv>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/link/codec.h"

namespace steelyard::content {

namespace {

using store::TPreKeySetItem;

// layer() answers null for a layer the set does not have. Together with the key bounds, this is
// the range check that assignKey and clearKey share.
TPreKeySetItem::Layer& layerOrRaise(TPreKeySetItem& set, int layer, int key) {
  auto* l = set.layer(layer);
  if (!l || key < 1 || key > TPreKeySetItem::kKeys)
    throw Exception::fromCatalog(mainconsts::Id::err_keyset_key_range, layer, key);
  return *l;
}

}  // namespace

TPreKeySetItem& keySetOfScale(store::TPreKeySetItems& items, std::int32_t scaleNo) {
  if (auto* set = store::findKeySet(items, scaleNo)) return *set;
  items.emplace_back().ScaleNo = scaleNo;
  return items.back();
}

void assignKey(TPreKeySetItem& set, int layer, int key, const KeyPlu& plu, bool withItemCode) {
  auto& l = layerOrRaise(set, layer, key);
  l.PluNo[key - 1] = plu.PLUNO;
  l.Caption[key - 1] = plu.PLUNAME;
  if (layer == TPreKeySetItem::kFirstLayer && withItemCode) set.ItemCode[key - 1] = plu.ITEMCODE;
}

void clearKey(TPreKeySetItem& set, int layer, int key) {
  auto& l = layerOrRaise(set, layer, key);
  l.PluNo[key - 1] = 0;
  l.Caption[key - 1].clear();
}

std::string keyButtonCaption(const TPreKeySetItem& set, int layer, int key, bool showItemCode) {
  const auto* l = set.layer(layer);
  // A missing layer, a key out of range or a PluNo of 0 or less all give the plain number; for
  // example, key 5 shows "5.".
  if (!l || key < 1 || key > TPreKeySetItem::kKeys || l->PluNo[key - 1] <= 0) return fmt::format("{}.", key);
  if (layer == TPreKeySetItem::kFirstLayer && showItemCode)
    return l->Caption[key - 1] + "\r\n" + set.ItemCode[key - 1];
  return l->Caption[key - 1];
}

void autoDistribute(TPreKeySetItem& set, std::span<const KeyPlu> plus) {
  // Fills the layers in turn, keys 1..kPanelKeys each, with the next PLU. With 60 PLUs, the first
  // layer takes 56 and the next layer's keys 1..4 take the rest.
  std::size_t next = 0;
  for (int layer = TPreKeySetItem::kFirstLayer; layer < TPreKeySetItem::kFirstLayer + TPreKeySetItem::kLayers;
       ++layer)
    for (int key = 1; key <= kPanelKeys; ++key) {
      if (next == plus.size()) return;
      assignKey(set, layer, key, plus[next++], true);
    }
}

std::vector<std::int32_t> copyKeySet(store::TPreKeySetItems& items, std::int32_t from,
                                     std::string_view answer, std::span<const std::int32_t> scales) {
  std::vector<std::int32_t> copied;
  const TPreKeySetItem* source = store::findKeySet(items, from);
  if (!source) throw Exception::fromCatalog(mainconsts::Id::err_keyset_missing, static_cast<int>(from));
  if (answer.empty()) return copied;
  // The source is encoded once before the loop, because keySetOfScale may append sets to items
  // while copying.
  const auto keyData = source->WriteKeyData();
  std::size_t start = 0;
  // The <= also visits the empty part after a trailing comma, which is then rejected as empty.
  while (start <= answer.size()) {
    std::size_t comma = answer.find(',', start);
    if (comma == std::string_view::npos) comma = answer.size();
    std::string_view part = answer.substr(start, comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::int32_t n = 0;
    const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Example: from 1, scales {3, 5}, answer "3, 5,3,x,1". Scales 3 and 5 are copied, the second 3
    // is a duplicate, x does not parse and 1 is the source, so the answer is {3, 5}. Text such as
    // "5a" fails the check on p.
    if (!part.empty() && ec == std::errc() && p == part.data() + part.size() && n != from &&
        std::find(scales.begin(), scales.end(), n) != scales.end() &&
        std::find(copied.begin(), copied.end(), n) == copied.end()) {
      keySetOfScale(items, n).ReadKeyData(keyData);  // ScaleNo stays
      copied.push_back(n);
    }
    start = comma + 1;
  }
  return copied;
}

void captionsFromPlus(TPreKeySetItem& set,
                      const std::function<std::optional<std::string>(std::int32_t)>& nameOf) {
  // Only the first kPanelKeys captions of each layer are rewritten; a PLU number of 0 clears the
  // caption without calling nameOf.
  for (auto& l : set.Layers)
    for (int k = 0; k < kPanelKeys; ++k)
      l.Caption[k] = l.PluNo[k] != 0 ? nameOf(l.PluNo[k]).value_or("") : "";
}

// Group 0 rows are kept for every scale. Other rows need a joined group row for this scale;
// otherwise the left join leaves C.GRPNO null.
std::vector<KeyPlu> scalePlus(store::Connection& c, std::int32_t scaleNo) {
  auto& q = c.statement(
      "select A.PLUNO, A.ITEMCODE, A.PLUNAME from XBAS_PLU_MAIN A left join XBAS_SCALE_GROUP C on A.GRPNO = "
      "C.GRPNO "
      "where A.GRPNO = 0 or (C.GRPNO is not null and C.SCALENO = :SCALENO) order by A.PLUNO");
  q.bind(":SCALENO", scaleNo);
  std::vector<KeyPlu> out;
  while (q.executeStep())
    out.push_back({q.getColumn(0).getInt(), q.getColumn(1).getString(), q.getColumn(2).getString()});
  q.reset();
  return out;
}

std::optional<std::string> pluName(store::Connection& c, std::int32_t pluNo) {
  auto& q = c.statement("select PLUNAME from XBAS_PLU_MAIN where PLUNO = ?");
  q.bind(1, pluNo);
  std::optional<std::string> name;
  if (q.executeStep()) name = q.getColumn(0).getString();
  q.reset();
  return name;
}

// ---- jobs ----------------------------------------------------------------------------

void TDownloadKeysetThread::BeforeRun() {
  TDownloadItemsThread::BeforeRun();
  KeySet = store::findKeySet(Config->KeySetItems, scaleNo());
  if (!KeySet) throw Exception::fromCatalog(mainconsts::Id::err_keyset_none_for_scale, scaleNo());
}

std::uint32_t TDownloadKeysetThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  // Index 0..55 is keys 1..56 of kFirstLayer, and 56..111 is the next layer. For example, index 57
  // is key 2 of kFirstLayer + 1, record (kFirstLayer + 1) x 1000000 + 2.
  const int layer = TPreKeySetItem::kFirstLayer + static_cast<int>(index) / kPanelKeys;
  const int key = static_cast<int>(index) % kPanelKeys + 1;
  const std::uint32_t recordNo =
      static_cast<std::uint32_t>(layer) * kLayerStep + static_cast<std::uint32_t>(key);
  link::WriteBCD(stream, 4, KeySet->layer(layer)->PluNo[key - 1], fmt::format("key {}", recordNo));
  return recordNo;
}

void TUploadFileKeysetThread::BeforeRun() {
  KeySet = data().object<TPreKeySetItem>();
  if (!KeySet) throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
}

void TUploadFileKeysetThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                            bool& Continue) {
  TUploadFileToMemoThread::ReceiveRecord(recordNo, image, Continue);
  // Record 3000002 splits into layer 3, key 2.
  const auto layer = static_cast<int>(recordNo / kLayerStep);
  const auto key = static_cast<int>(recordNo % kLayerStep);
  auto* l = KeySet->layer(layer);
  if (!l || key < 1 || key > TPreKeySetItem::kKeys) return;
  link::ByteReader body(image.subspan(link::kRecordHeadSize));
  l->PluNo[key - 1] = static_cast<std::int32_t>(link::ReadBCD(body, 4));
}

}  // namespace steelyard::content

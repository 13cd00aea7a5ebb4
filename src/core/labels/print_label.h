#pragma once
// Label layouts: the PLU label (file 52), the subtotal label (file 65) and
// the statistics label (file 66). A layout owns a fixed, ordered set of
// named items, created with the layout and never added or removed; an item
// with an empty Status is simply not on the label. The list order is the
// order of the scale's label record.
//
// Layouts are kept on the PC in two file kinds: the component stream
// ("TPF0", SaveToFile/LoadFromFile) and the source label file (one record
// image as it lies on the scale, SaveSourceToFile/LoadSourceFromFile).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/mainconsts.h"
#include "core/labels/label_item.h"
#include "core/link/memory_stream.h"
#include "core/store/property_table.h"

namespace steelyard::labels {

enum class LabelKind { Plu, Total, Sum };

// How a layout declares one of its items.
struct ItemDef {
  std::string name;  // published property name ("ShopName")
  ItemKind kind;
  std::string captionId;    // catalog identifier of the caption
  std::string_view sample;  // initial text; kSampleIsCaption: the caption
  TAlignment alignment = TAlignment::taLeftJustify;
  bool hidden = false;            // kept and transferred, but not offered by the designer
  std::uint32_t presentFrom = 0;  // first protocol version whose record holds it
  std::uint8_t qrType = 0;        // TLabelItemT5
};
inline constexpr std::string_view kSampleIsCaption = "\x01";

class TPrintLabelBasic {
 public:
  virtual ~TPrintLabelBasic();
  TPrintLabelBasic(const TPrintLabelBasic&) = delete;
  TPrintLabelBasic& operator=(const TPrintLabelBasic&) = delete;

  LabelKind kind() const { return kind_; }
  std::string_view className() const;    // "TPrintLabel", ...
  std::string LabelTypeCaption() const;  // "商品标签", ...
  std::uint8_t FileNo() const;           // 52, 65, 66
  // A new, empty layout of the same class.
  std::unique_ptr<TPrintLabelBasic> createSame() const;

  // ---- items ----
  int Count() const { return static_cast<int>(items_.size()); }
  TLabelItem& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  int IndexOf(const TLabelItem* item) const;  // -1 when not one of this layout's items
  TLabelItem* find(std::string_view name) const;
  template <class K>
  K& item(std::string_view name) const {
    return dynamic_cast<K&>(*findOrThrow(name));
  }
  const ItemDef& def(int index) const { return defs_.at(static_cast<std::size_t>(index)); }

  // ---- properties ----
  std::uint8_t LabelNo() const { return labelNo_; }
  void setLabelNo(int value);  // 0..99; anything else is ignored
  std::int32_t StartPosition() const { return startPosition_; }
  std::int32_t Interval() const { return interval_; }
  std::int32_t XLength() const { return xLength_; }
  std::int32_t YLength() const { return yLength_; }
  void setStartPosition(std::int32_t value);
  void setInterval(std::int32_t value);
  // Beyond the bounds below: refused, naming the bound.
  void setXLength(std::int32_t value);
  void setYLength(std::int32_t value);
  // What a scale prints: no label scale carries a head wider than 80 mm, and
  // none feeds a label longer than 300 mm (the designer's rulers). The bound
  // also keeps every drawing of a layout small.
  static constexpr std::int32_t kMaxXLength = 640;
  static constexpr std::int32_t kMaxYLength = 2400;
  // Raises the refusal for a size out of those bounds.
  static void requireSize(std::int32_t xLength, std::int32_t yLength);
  std::int32_t StartPositionMM() const { return dotsToMM(startPosition_); }
  std::int32_t IntervalMM() const { return dotsToMM(interval_); }
  std::int32_t XLengthMM() const { return dotsToMM(xLength_); }
  std::int32_t YLengthMM() const { return dotsToMM(yLength_); }
  void setStartPositionMM(std::int32_t mm) { setStartPosition(mmToDots(mm)); }
  void setIntervalMM(std::int32_t mm) { setInterval(mmToDots(mm)); }
  void setXLengthMM(std::int32_t mm) { setXLength(mmToDots(mm)); }
  void setYLengthMM(std::int32_t mm) { setYLength(mmToDots(mm)); }
  TXAngle Angle() const { return angle_; }
  void setAngle(TXAngle value);
  const std::string& FileName() const { return fileName_; }
  void setFileName(std::string name) { fileName_ = std::move(name); }
  // The panel face the designer and the renderer use.
  static constexpr std::string_view kFontName = "微软雅黑";

  // ---- versions and the designer ----
  bool IsSkippedForVersion(const TLabelItem& item, std::uint32_t version) const;
  bool IsDesignable(const TLabelItem& item, std::uint32_t version) const;

  // ---- updates, repaints and selection ----
  void BeginUpdate() { ++updateLock_; }
  void EndUpdate();  // the last one repaints the whole panel
  bool updating() const { return updateLock_ != 0; }
  // Repaint requests: the rectangle of an item, or (nullptr) the whole panel.
  // Not called while the layout is locked or when none is set.
  std::function<void(const TRect* area)> OnInvalidate;
  void invalidate(const TRect* area = nullptr) const;
  // Raised when the selected item changes (also to no item).
  std::function<void(TLabelItem* item)> OnItemSelect;
  TLabelItem* SelectedItem() const { return selected_; }
  void setSelectedItem(TLabelItem* item);

  // ---- copies and files ----
  // Copies everything through an in-memory component stream under the
  // update lock, and LabelNo.
  void Assign(const TPrintLabelBasic& source);
  // The layout as a component stream / read from one (under the update
  // lock; an unknown property stops with an error naming it, keeping what
  // was read before).
  std::vector<std::uint8_t> SaveToStream() const;
  void LoadFromStream(std::span<const std::uint8_t> stream);
  void SaveToFile(const std::string& name = {});
  void LoadFromFile(const std::string& name = {});

  // The label record (scale format) at a protocol version.
  void WriteBinary(link::MemoryStream& s, std::uint32_t version) const;
  void ReadBinary(link::ByteReader& r, std::uint32_t version);
  // Source label file: one record image, LabelNo as record number, written
  // at the station's own protocol version.
  std::vector<std::uint8_t> SaveSourceToBytes() const;
  void LoadSourceFromBytes(std::span<const std::uint8_t> bytes);
  void SaveSourceToFile(const std::string& name);
  void LoadSourceFromFile(const std::string& name);

  const store::PropertyTable<TPrintLabelBasic>& properties() const;

 protected:
  TPrintLabelBasic(LabelKind kind, const std::vector<ItemDef>& defs, std::uint8_t labelNo);

 private:
  TLabelItem* findOrThrow(std::string_view name) const;
  static std::unique_ptr<TLabelItem> createItem(TPrintLabelBasic* owner, const ItemDef& def);

  LabelKind kind_;
  const std::vector<ItemDef>& defs_;
  std::uint8_t labelNo_;
  std::int32_t interval_ = 0;
  std::int32_t startPosition_ = 64;
  std::int32_t xLength_ = 448;  // 56 mm
  std::int32_t yLength_ = 296;  // 37 mm
  int updateLock_ = 0;
  std::string fileName_;
  TXAngle angle_ = TXAngle::xaNone;
  TLabelItem* selected_ = nullptr;
  std::vector<std::unique_ptr<TLabelItem>> items_;
};

class TPrintLabel : public TPrintLabelBasic {
 public:
  TPrintLabel();
  static const std::vector<ItemDef>& itemSpecs();
};

class TPrintLabelTotal : public TPrintLabelBasic {
 public:
  TPrintLabelTotal();
  static const std::vector<ItemDef>& itemSpecs();
};

class TPrintLabelSum : public TPrintLabelBasic {
 public:
  TPrintLabelSum();
  static const std::vector<ItemDef>& itemSpecs();
};

std::unique_ptr<TPrintLabelBasic> createLabel(LabelKind kind);
// "TPrintLabel" / "TPrintLabelTotal" / "TPrintLabelSum"; also "plu", "total", "sum".
std::optional<LabelKind> labelKindFromName(std::string_view name);

}  // namespace steelyard::labels

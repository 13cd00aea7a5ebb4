/*
 * Defines the three label layouts (PLU, subtotal and statistics) as fixed, ordered item sets, and
 * gives them the shared behaviour of TPrintLabelBasic. Each kind's itemSpecs list is built once,
 * and items_ keeps its order, so an item's index also selects its ItemDef, with its presentFrom
 * version and hidden flag. A layout is stored three ways: as a component stream through a per-kind
 * property table (used by Assign and files), as the scale's binary label record, and as a source
 * file that puts a head in front of that record. Setters repaint through invalidate, which
 * UpdateLock holds back during loads.
 */
#include "core/labels/print_label.h"

#include <cstdio>
#include <stdexcept>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::labels {

namespace {

using mainconsts::Id;
using Table = store::PropertyTable<TPrintLabelBasic>;

constexpr TAlignment kRight = TAlignment::taRightJustify;
constexpr TAlignment kCentre = TAlignment::taCenter;
// The QR sample is two 20-digit lines joined by CR LF.
constexpr std::string_view kQRSample = "01234567890123456789\r\n01234567890123456789";

// Formats one number into a 48-byte buffer, so longer results are cut short. numbered("Pict%d", 3)
// gives "Pict3".
std::string numbered(const char* format, int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

// `count` items named prefix01.. (or prefix1..), captions from the catalog
// family captionPrefix01.. / captionPrefix1...
void addRange(std::vector<ItemDef>& defs, const char* nameFormat, const char* captionFormat, int first,
              int last, ItemDef pattern) {
  // pattern is a by-value copy reused for every n, and only name and captionId change. "Text%02d"
  // over 1..16 gives Text01 to Text16, with the captions str_text_caption_01 to _16.
  for (int n = first; n <= last; ++n) {
    pattern.name = numbered(nameFormat, n);
    pattern.captionId = numbered(captionFormat, n);
    defs.push_back(pattern);
  }
}

// With the defaults, an item is left-aligned, designable and has presentFrom 0, so it is part of
// the record for every version.
ItemDef t1(std::string name, std::string captionId, std::string_view sample,
           TAlignment a = TAlignment::taLeftJustify, bool hidden = false, std::uint32_t from = 0) {
  return {std::move(name), ItemKind::T1, std::move(captionId), sample, a, hidden, from};
}
// Every item set starts with this centred shop-name text, which the content jobs look up by the
// name "ShopName".
ItemDef shopName() {
  return {"ShopName", ItemKind::T2Text, "str_labelitem_caption_shopname", kSampleIsCaption, kCentre};
}
ItemDef pict(std::string name, std::string captionId, std::uint32_t from = 0) {
  return {std::move(name), ItemKind::T4, std::move(captionId), kSampleIsCaption, TAlignment::taLeftJustify,
          false,           from};
}
// Adds STXT01-style static text items, all present only from version `from` onwards.
void addStaticTexts(std::vector<ItemDef>& defs, int first, int last, std::uint32_t from) {
  addRange(defs, "STXT%02d", "str_labelitem_caption_stxt_%02d", first, last,
           {{}, ItemKind::T8Text, {}, {}, TAlignment::taLeftJustify, false, from});
}
// Adds the four frames Rect1 to Rect4.
void addFrames(std::vector<ItemDef>& defs, std::uint32_t from) {
  addRange(defs, "Rect%d", "str_labelitem_caption_rect_%d", 1, 4,
           {{}, ItemKind::T6, {}, {}, TAlignment::taLeftJustify, false, from});
}
std::string cap(const char* id) { return std::string("str_labelitem_caption_") + id; }

// A label size out of what a scale prints is refused by its caption.
void requireLabelLength(Id caption, std::int32_t value, std::int32_t max) {
  // The range is inclusive, from 0 to max. The error names the caption's catalog text together
  // with the value and the limit.
  if (value < 0 || value > max)
    throw Exception::fromCatalog(Id::err_label_size_bound, std::string(mainconsts::text(caption)), value,
                                 max);
}

// Pairs BeginUpdate with EndUpdate even when a load throws. EndUpdate fires one invalidate when
// the count falls back to zero, so a whole load repaints once.
struct UpdateLock {
  explicit UpdateLock(TPrintLabelBasic& l) : label(l) { label.BeginUpdate(); }
  ~UpdateLock() { label.EndUpdate(); }
  TPrintLabelBasic& label;
};

// Display properties of the panel that files may hold; readers step over them.
constexpr const char* kDisplayProperties[] = {
    "Left",       "Top",         "Width",      "Height",         "Cursor",     "Hint",
    "BevelInner", "BevelOuter",  "BevelWidth", "BorderStyle",    "Caption",    "Color",
    "Font",       "ParentColor", "ParentFont", "ParentShowHint", "ShowHint",   "TabOrder",
    "TabStop",    "Visible",     "Enabled",    "UseDockManager", "FullRepaint"};

// Builds the table that streams a layout: display properties are read and skipped, LabelNo is
// included only for PLU layouts, each length appears in dots and in millimetres, then comes Angle,
// and then one nested object per item.
Table buildTable(const TPrintLabelBasic& label) {
  Table t;
  for (const char* name : kDisplayProperties) t.ignored(name);
  // The stream bounds here (0..0xFF) are wider than those setLabelNo accepts.
  if (label.kind() == LabelKind::Plu)
    t.integer(
        "LabelNo", [](const TPrintLabelBasic& l) { return l.LabelNo(); },
        [](TPrintLabelBasic& l, std::int64_t v) { l.setLabelNo(static_cast<int>(v)); }, std::nullopt, 0,
        0xFF);
  // Member pointers let one loop register all four lengths with their own getter and setter.
  struct Length {
    const char* name;
    std::int32_t (TPrintLabelBasic::*get)() const;
    void (TPrintLabelBasic::*set)(std::int32_t);
  };
  static constexpr Length lengths[] = {
      {"StartPosition", &TPrintLabelBasic::StartPosition, &TPrintLabelBasic::setStartPosition},
      {"Interval", &TPrintLabelBasic::Interval, &TPrintLabelBasic::setInterval},
      {"XLength", &TPrintLabelBasic::XLength, &TPrintLabelBasic::setXLength},
      {"YLength", &TPrintLabelBasic::YLength, &TPrintLabelBasic::setYLength}};
  // Each length is registered twice, for example XLength as raw dots and XLengthMM as text. The MM
  // form is converted with dotsToMM and mmToDots and parsed within the millimetre equivalent of
  // the int32 range.
  for (const Length& l : lengths) {
    t.integer(
        l.name, [l](const TPrintLabelBasic& o) { return (o.*l.get)(); },
        [l](TPrintLabelBasic& o, std::int64_t v) { (o.*l.set)(static_cast<std::int32_t>(v)); }, std::nullopt,
        INT32_MIN, INT32_MAX);
    t.textOnly(
        std::string(l.name) + "MM",
        [l](const TPrintLabelBasic& o) { return std::to_string(dotsToMM((o.*l.get)())); },
        [l](TPrintLabelBasic& o, const std::string& v) {
          (o.*l.set)(static_cast<std::int32_t>(
              mmToDots(store::parseIntegerText(v, dotsToMM(INT32_MIN), dotsToMM(INT32_MAX)))));
        });
  }
  t.enumeration(
      "Angle", [](const TPrintLabelBasic& l) { return static_cast<int>(l.Angle()); },
      [](TPrintLabelBasic& l, int v) { l.setAngle(static_cast<TXAngle>(v)); }, kAngleNames);
  // The accessor looks an item up by index rather than holding a pointer, so one table serves
  // every instance of the class. Each instance has the same item order.
  for (int i = 0; i < label.Count(); ++i)
    t.object(label.Items(i).Name(),
             std::function<TLabelItem&(TPrintLabelBasic&)>(
                 [i](TPrintLabelBasic& l) -> TLabelItem& { return l.Items(i); }),
             label.Items(i).properties());
  return t;
}

}  // namespace

// ---- the item sets -------------------------------------------------------------

const std::vector<ItemDef>& TPrintLabel::itemSpecs() {
  // Built on first use as a function-local static and shared by every TPrintLabel.
  static const std::vector<ItemDef> defs = [] {
    std::vector<ItemDef> s;
    // The order below is the binary record's layout: WriteBinary and ReadBinary walk the items in
    // this order, so inserting an item mid-list changes the bytes for every later item.
    s.push_back(shopName());
    s.push_back(t1("PluNo", "str_displaylabel_pluno", "111111"));
    s.push_back({"PluName", ItemKind::T2, cap("pluname"), kSampleIsCaption, kCentre});
    s.push_back(t1("SlAmt", cap("slamt"), "22222.22", kRight));
    // Hidden items are still written whenever the version allows, but IsDesignable reports them as
    // not designable.
    s.push_back(t1("OldAmt", cap("oldamt"), "16161.61", kRight, true, 20130125));
    s.push_back(t1("SlPrc", cap("slprc"), "3333.33", kRight));
    s.push_back(t1("OldPrc", cap("oldprc"), "1515.15", kRight, true, 20130125));
    s.push_back(t1("Weight", cap("weight"), "44.444", kRight));
    s.push_back(t1("Qty", cap("qty"), "5555", kRight));
    s.push_back(t1("NQty", cap("nqty"), "NQTY", TAlignment::taLeftJustify, false, 20141015));
    s.push_back(t1("PackDAT", cap("packdat"), "6666-66-66"));
    s.push_back(t1("PackTIM", cap("packtim"), "77:77"));
    s.push_back(t1("SaleDAT", cap("saledat"), "8888-88-88"));
    s.push_back(t1("SaleTIM", cap("saletim"), "99:99"));
    s.push_back(t1("ValdDAT", cap("valddat"), "1010-10-10"));
    s.push_back(t1("ValdDAY", cap("valdday"), "1111"));
    s.push_back({"BarCode", ItemKind::T3, cap("barcode"), "9787302059882"});
    s.push_back(t1("GroupNo", cap("groupno"), "1212"));
    s.push_back(t1("ScaleNo", cap("scaleno"), "1313"));
    s.push_back({"Ingre", ItemKind::T2, cap("ingre"), kSampleIsCaption});
    s.push_back({"DSC", ItemKind::T2, cap("dsc"), kSampleIsCaption});
    s.push_back(t1("Tare", cap("tare"), "1414"));
    s.push_back(t1("ProdAddr", cap("prodaddr"), kSampleIsCaption, TAlignment::taLeftJustify, true));
    s.push_back(t1("TraceCode", cap("tracecode"), "01234567890123456789", TAlignment::taLeftJustify, true));
    s.push_back({"TrcCode2d", ItemKind::T5, cap("trccode2d"), "01234567890123456789",
                 TAlignment::taLeftJustify, true, 20130319});
    s.push_back({"TrcText2d", ItemKind::T5Ex, cap("trctext2d"), "01234567890123456789",
                 TAlignment::taLeftJustify, true, 20140822});
    s.push_back(pict("Pict", cap("pict")));
    // Gives Pict2 to Pict5, with captions such as str_labelitem_caption_pict2, all present only
    // from the given version.
    for (int n = 2; n <= 5; ++n)
      s.push_back(pict(numbered("Pict%d", n), cap("pict") + std::to_string(n), 20160907));
    // Text01 to Text16 are present for every version, while Text17 to Text32 below exist only from
    // a later one. These 32 are the text records of the content jobs.
    addRange(s, "Text%02d", "str_text_caption_%02d", 1, 16,
             {{}, ItemKind::T2Text, {}, kSampleIsCaption, TAlignment::taLeftJustify, true, 0});
    addRange(s, "Text%02d", "str_text_caption_%02d", 17, 32,
             {{}, ItemKind::T2Text, {}, kSampleIsCaption, TAlignment::taLeftJustify, true, 20130125});
    addStaticTexts(s, 1, 16, 20160302);
    addStaticTexts(s, 17, 32, 20160908);
    s.push_back(t1("Rank", cap("rank"), "Rank", TAlignment::taLeftJustify, true, 20151127));
    s.push_back(t1("ProdName", cap("prodname"), "ProdName", TAlignment::taLeftJustify, true, 20151127));
    s.push_back({"Grid", ItemKind::T7, cap("grid"), {}, TAlignment::taLeftJustify, true, 20150819});
    addFrames(s, 20150819);
    return s;
  }();
  return defs;
}

// The subtotal set has no PLU fields or Text items, so content jobs are refused for it.
const std::vector<ItemDef>& TPrintLabelTotal::itemSpecs() {
  static const std::vector<ItemDef> defs = [] {
    std::vector<ItemDef> s;
    s.push_back(shopName());
    s.push_back(pict("Pict", cap("pict")));
    s.push_back(t1("ScaleNo", cap("scaleno"), "1313"));
    s.push_back(t1("ItemCount", cap("itemcount"), "1212"));
    s.push_back(t1("PackDAT", cap("packdat"), "6666-66-66"));
    s.push_back(t1("PackTIM", cap("packtim"), "77:77"));
    s.push_back(t1("SaleDAT", cap("saledat"), "8888-88-88"));
    s.push_back(t1("SaleTIM", cap("saletim"), "99:99"));
    s.push_back(t1("SlAmt", cap("slamt"), "22222.22", kRight));
    s.push_back(t1("OldAmt", cap("oldamt"), "16161.61", kRight));
    s.push_back(t1("Weight", cap("weight"), "44.444", kRight));
    s.push_back(t1("Qty", cap("qty"), "5555", kRight));
    s.push_back(t1("Tare", cap("tare"), "1414"));
    // The trailing 1 is qrType. createItem applies it by casting the item to TLabelItemT5, so it
    // is only given to T5 items.
    s.push_back({"BarCode", ItemKind::T5, cap("subtotal_barcode"), kQRSample, TAlignment::taLeftJustify,
                 false, 0, 1});
    addStaticTexts(s, 1, 16, 0);
    addFrames(s, 0);
    return s;
  }();
  return defs;
}

const std::vector<ItemDef>& TPrintLabelSum::itemSpecs() {
  static const std::vector<ItemDef> defs = [] {
    // One presentFrom value shared by the statistics fields that newer versions add.
    constexpr std::uint32_t kSumFields = 20160308;
    std::vector<ItemDef> s;
    s.push_back(shopName());
    s.push_back(pict("Pict", cap("pict")));
    s.push_back(t1("ScaleNo", cap("scaleno"), "1313"));
    s.push_back(t1("ItemCount", cap("itemcount"), "1212"));
    s.push_back(t1("PackDAT", cap("packdat"), "6666-66-66", TAlignment::taLeftJustify, false, kSumFields));
    s.push_back(t1("PackTIM", cap("packtim"), "77:77", TAlignment::taLeftJustify, false, kSumFields));
    s.push_back(t1("PluNo", "str_displaylabel_pluno", "111111"));
    s.push_back({"PluName", ItemKind::T2, cap("pluname"), kSampleIsCaption, kCentre});
    s.push_back(t1("SlPrc", cap("slprc"), "3333.33", kRight, false, kSumFields));
    s.push_back(t1("NQty", cap("nqty"), "NQTY", TAlignment::taLeftJustify, false, kSumFields));
    s.push_back(t1("SlAmt", cap("slamt"), "22222.22", kRight));
    s.push_back(t1("Weight", cap("weight"), "44.444", kRight));
    s.push_back(t1("Qty", cap("qty"), "5555", kRight));
    s.push_back(t1("Tare", cap("tare"), "1414"));
    s.push_back({"BarCode", ItemKind::T3, cap("subtotal_barcode"), "2103456789123", TAlignment::taLeftJustify,
                 false, kSumFields});
    s.push_back(
        {"QRCode", ItemKind::T5, cap("subtotal_qrcode"), kQRSample, TAlignment::taLeftJustify, false, 0, 1});
    addStaticTexts(s, 1, 16, 0);
    addFrames(s, 0);
    return s;
  }();
  return defs;
}

// The last argument is the starting LabelNo for a new layout: 17 for PLU, 1 for the other two.
TPrintLabel::TPrintLabel() : TPrintLabelBasic(LabelKind::Plu, itemSpecs(), 17) {}
TPrintLabelTotal::TPrintLabelTotal() : TPrintLabelBasic(LabelKind::Total, itemSpecs(), 1) {}
TPrintLabelSum::TPrintLabelSum() : TPrintLabelBasic(LabelKind::Sum, itemSpecs(), 1) {}

// Returns nullptr only for a value outside the three enumerators.
std::unique_ptr<TPrintLabelBasic> createLabel(LabelKind kind) {
  switch (kind) {
    case LabelKind::Plu:
      return std::make_unique<TPrintLabel>();
    case LabelKind::Total:
      return std::make_unique<TPrintLabelTotal>();
    case LabelKind::Sum:
      return std::make_unique<TPrintLabelSum>();
  }
  return nullptr;
}

// Accepts either the class name used in component streams or a short lowercase name.
std::optional<LabelKind> labelKindFromName(std::string_view name) {
  if (name == "TPrintLabel" || name == "plu") return LabelKind::Plu;
  if (name == "TPrintLabelTotal" || name == "total") return LabelKind::Total;
  if (name == "TPrintLabelSum" || name == "sum") return LabelKind::Sum;
  return std::nullopt;
}

// ---- TPrintLabelBasic ------------------------------------------------------------

TPrintLabelBasic::TPrintLabelBasic(LabelKind kind, const std::vector<ItemDef>& defs, std::uint8_t labelNo)
    : kind_(kind), defs_(defs), labelNo_(labelNo) {
  // items_ is filled in defs order, so items_[i] always belongs to defs_[i]. IsSkippedForVersion,
  // IsDesignable and WriteBinary depend on that.
  items_.reserve(defs.size());
  for (const ItemDef& def : defs) items_.push_back(createItem(this, def));
}

TPrintLabelBasic::~TPrintLabelBasic() = default;

std::unique_ptr<TLabelItem> TPrintLabelBasic::createItem(TPrintLabelBasic* owner, const ItemDef& def) {
  // The caption comes from the catalog when the id is known, and falls back to the item name
  // otherwise. A sample of kSampleIsCaption copies the caption.
  const auto id = mainconsts::find(def.captionId);
  std::string caption = id ? std::string(mainconsts::text(*id)) : def.name;
  // sample is worked out before make moves caption away, so this line must stay above the switch.
  std::string sample = def.sample == kSampleIsCaption ? caption : std::string(def.sample);
  std::unique_ptr<TLabelItem> item;
  // A lambda with a template parameter, called as make.operator()<K>(), builds the item class
  // picked in the switch below.
  auto make = [&]<class K>() {
    return std::make_unique<K>(owner, def.name, std::move(sample), std::move(caption));
  };
  switch (def.kind) {
    case ItemKind::T1:
      item = make.operator()<TLabelItemT1>();
      break;
    case ItemKind::T2:
      item = make.operator()<TLabelItemT2>();
      break;
    case ItemKind::T2Text:
      item = make.operator()<TLabelItemT2Text>();
      break;
    case ItemKind::T8Text:
      item = make.operator()<TLabelItemT8Text>();
      break;
    case ItemKind::T3:
      item = make.operator()<TLabelItemT3>();
      break;
    case ItemKind::T4:
      item = make.operator()<TLabelItemT4>();
      break;
    case ItemKind::QR:
      item = make.operator()<TLabelItemQR>();
      break;
    case ItemKind::T5:
      item = make.operator()<TLabelItemT5>();
      break;
    case ItemKind::T5Ex:
      item = make.operator()<TLabelItemT5Ex>();
      break;
    case ItemKind::T6:
      item = make.operator()<TLabelItemT6>();
      break;
    case ItemKind::T7:
      item = make.operator()<TLabelItemT7>();
      break;
  }
  // Alignment, and qrType when it is non-zero, are applied after construction, because the item
  // constructors take only owner, name, sample and caption.
  item->setAlignment(def.alignment);
  if (def.qrType != 0) static_cast<TLabelItemT5&>(*item).setQRType(def.qrType);
  return item;
}

// This string is the component-stream class name that LoadFromStream requires to match exactly.
std::string_view TPrintLabelBasic::className() const {
  switch (kind_) {
    case LabelKind::Plu:
      return "TPrintLabel";
    case LabelKind::Total:
      return "TPrintLabelTotal";
    case LabelKind::Sum:
      return "TPrintLabelSum";
  }
  return {};
}

std::string TPrintLabelBasic::LabelTypeCaption() const {
  switch (kind_) {
    case LabelKind::Plu:
      return std::string(mainconsts::text(Id::str_labeltype_plu));
    case LabelKind::Total:
      return std::string(mainconsts::text(Id::str_labeltype_total));
    case LabelKind::Sum:
      return std::string(mainconsts::text(Id::str_labeltype_sum));
  }
  return {};
}

// Selects the scale file that holds this kind's label records. The record number inside it is
// LabelNo.
std::uint8_t TPrintLabelBasic::FileNo() const {
  switch (kind_) {
    case LabelKind::Plu:
      return link::kFilePLULabelFormat;
    case LabelKind::Total:
      return link::kFileSubtotalLabelFormat;
    case LabelKind::Sum:
      return link::kFileStatisticsLabelFormat;
  }
  return 0;
}

// The new layout has default contents. Call Assign to copy this one into it.
std::unique_ptr<TPrintLabelBasic> TPrintLabelBasic::createSame() const { return createLabel(kind_); }

// Items of another layout are rejected by their owner before the linear search. A foreign item or
// null gives -1.
int TPrintLabelBasic::IndexOf(const TLabelItem* item) const {
  if (!item || item->Owner() != this) return -1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<int>(i);
  return -1;
}

// Returns the first item with that exact name, or nullptr. findOrThrow turns the nullptr into the
// unknown-property error.
TLabelItem* TPrintLabelBasic::find(std::string_view name) const {
  for (const auto& item : items_)
    if (item->Name() == name) return item.get();
  return nullptr;
}

TLabelItem* TPrintLabelBasic::findOrThrow(std::string_view name) const {
  if (TLabelItem* item = find(name)) return item;
  throw Exception::fromCatalog(Id::err_label_unknown_property, std::string(name));
}

// Values outside 0..99 are ignored without an error, and the old number is kept. Changing the
// number does not repaint.
void TPrintLabelBasic::setLabelNo(int value) {
  if (value < 0 || value > 99) return;
  labelNo_ = static_cast<std::uint8_t>(value);
}

// Setting an equal value does nothing, so it causes no repaint.
void TPrintLabelBasic::setStartPosition(std::int32_t value) {
  if (value == startPosition_) return;
  startPosition_ = value;
  invalidate();
}
void TPrintLabelBasic::setInterval(std::int32_t value) {
  if (value == interval_) return;
  interval_ = value;
  invalidate();
}
// Checks width and height together, so ReadBinary can refuse a record before either length
// changes.
void TPrintLabelBasic::requireSize(std::int32_t xLength, std::int32_t yLength) {
  requireLabelLength(Id::str_designer_width, xLength, kMaxXLength);
  requireLabelLength(Id::str_designer_height, yLength, kMaxYLength);
}

// The bound is checked even when the value is unchanged, and an out-of-range value throws without
// changing the layout.
void TPrintLabelBasic::setXLength(std::int32_t value) {
  requireLabelLength(Id::str_designer_width, value, kMaxXLength);
  if (value == xLength_) return;
  xLength_ = value;
  invalidate();
}
void TPrintLabelBasic::setYLength(std::int32_t value) {
  requireLabelLength(Id::str_designer_height, value, kMaxYLength);
  if (value == yLength_) return;
  yLength_ = value;
  invalidate();
}
void TPrintLabelBasic::setAngle(TXAngle value) {
  if (value == angle_) return;
  angle_ = value;
  invalidate();
}

// Example: an item with presentFrom 20160302 is skipped for version 20130125 but not for 20160302.
// Items that belong to no layout here give false.
bool TPrintLabelBasic::IsSkippedForVersion(const TLabelItem& item, std::uint32_t version) const {
  const int i = IndexOf(&item);
  return i >= 0 && version < defs_[static_cast<std::size_t>(i)].presentFrom;
}

// An item is designable only if it belongs to this layout, is not hidden, and is present for the
// version.
bool TPrintLabelBasic::IsDesignable(const TLabelItem& item, std::uint32_t version) const {
  const int i = IndexOf(&item);
  return i >= 0 && !defs_[static_cast<std::size_t>(i)].hidden && !IsSkippedForVersion(item, version);
}

// A call made while the lock count is already zero is ignored.
void TPrintLabelBasic::EndUpdate() {
  if (updateLock_ > 0 && --updateLock_ == 0) invalidate();
}

// Repaints are dropped while an update is open. EndUpdate sends one repaint once the last lock is
// released.
void TPrintLabelBasic::invalidate(const TRect* area) const {
  if (updateLock_ == 0 && OnInvalidate) OnInvalidate(area);
}

// Re-selecting the current item changes nothing. A new selection is reported through OnItemSelect
// and then repainted.
void TPrintLabelBasic::setSelectedItem(TLabelItem* item) {
  if (item == selected_) return;
  selected_ = item;
  if (OnItemSelect) OnItemSelect(item);
  invalidate();
}

// Each case has its own static, so each kind gets its own table, built from whichever instance
// first asks for it.
const Table& TPrintLabelBasic::properties() const {
  // One table per class; the kinds of its items are fixed by the class.
  switch (kind_) {
    case LabelKind::Plu: {
      static const Table t = buildTable(*this);
      return t;
    }
    case LabelKind::Total: {
      static const Table t = buildTable(*this);
      return t;
    }
    case LabelKind::Sum: {
      static const Table t = buildTable(*this);
      return t;
    }
  }
  // Reached only for a kind value outside the three enumerators.
  throw std::logic_error("unknown label kind");
}

// ---- copies and component streams ------------------------------------------------

void TPrintLabelBasic::Assign(const TPrintLabelBasic& source) {
  // Returns early on self-assignment.
  if (&source == this) return;
  // The copy is a stream round trip, so only what the property table holds is copied. The file
  // name, selection and callbacks stay as they were.
  LoadFromStream(source.SaveToStream());
  // The record number goes with the copy for every kind (only the PLU
  // label streams it), so a job sends under the number it was given.
  setLabelNo(source.LabelNo());
}

// Writes this layout's class name and every property in its table as one component stream.
std::vector<std::uint8_t> TPrintLabelBasic::SaveToStream() const {
  store::ComponentWriter w;
  store::writeComponent(w, className(), properties(), *this);
  return std::move(w.bytes());
}

// Reads a stream written by SaveToStream into this layout. The class name must match this layout's
// kind, and the second name read is discarded.
void TPrintLabelBasic::LoadFromStream(std::span<const std::uint8_t> stream) {
  UpdateLock lock(*this);
  store::ComponentReader r(stream);
  r.readSignature();
  if (r.readName() != className()) throw Exception::fromCatalog(Id::err_label_type_error);
  r.readName();
  const Table& table = properties();
  const store::ReadOptions strict{false};
  for (;;) {
    const std::string name = r.readName();
    // An empty name ends the property list.
    if (name.empty()) break;
    // Any property name not in the table throws. Properties read before that point stay applied,
    // but only one repaint follows because of the lock.
    if (!table.readNamed(*this, name, r, strict))
      throw Exception::fromCatalog(Id::err_label_unknown_property, name);
  }
}

// An empty name reuses the file name from the last save or load.
void TPrintLabelBasic::SaveToFile(const std::string& name) {
  if (!name.empty()) fileName_ = name;
  link::MemoryStream(SaveToStream()).saveToFile(fileName_);
}

void TPrintLabelBasic::LoadFromFile(const std::string& name) {
  if (!name.empty()) fileName_ = name;
  const link::MemoryStream file = link::MemoryStream::loadFromFile(fileName_);
  LoadFromStream(file.bytes());
}

// ---- the scale's label record -----------------------------------------------------

void TPrintLabelBasic::WriteBinary(link::MemoryStream& s, std::uint32_t version) const {
  // Record body: XLength and YLength as 16-bit little-endian values, the angle byte, then each
  // item present for the version, in item order.
  link::WriteLE16(s, xLength_, "XLength");
  link::WriteLE16(s, yLength_, "YLength");
  link::WriteByte(s, static_cast<int>(angle_));
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (version >= defs_[i].presentFrom) items_[i]->WriteBinary(s, version);
}

void TPrintLabelBasic::ReadBinary(link::ByteReader& r, std::uint32_t version) {
  UpdateLock lock(*this);
  // Both lengths are read and checked before either is set, so an oversized record leaves the
  // layout's size unchanged.
  const std::int32_t xLength = link::ReadLE16(r);
  const std::int32_t yLength = link::ReadLE16(r);
  requireSize(xLength, yLength);  // both checked before either is taken
  setXLength(xLength);
  setYLength(yLength);
  const std::uint8_t angle = link::ReadByte(r);
  // The angle must index kAngleNames, or the value is rejected before it is cast to TXAngle.
  if (angle >= kAngleNames.size())
    throw Exception::fromCatalog(Id::err_label_bad_value, std::string("Angle"), angle);
  setAngle(static_cast<TXAngle>(angle));
  // Must mirror WriteBinary item for item: skipping a different set of items would misread every
  // field after it.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (version >= defs_[i].presentFrom) items_[i]->ReadBinary(r, version);
}

// Builds a source file: the LabelNo as 4 BCD bytes, a 16-bit body length, and the record body
// written at the station's protocol version.
std::vector<std::uint8_t> TPrintLabelBasic::SaveSourceToBytes() const {
  link::MemoryStream s;
  s.write(link::IntToBCD4(labelNo_));
  // A placeholder, because the body length is known only after WriteBinary.
  link::WriteLE16(s, 0);  // the body length, filled in below
  WriteBinary(s, link::kStationProtocolVersion);
  // Everything past the record head counts as the body, and a body longer than kMaxBodyLength is
  // refused with the label number and its length.
  const std::size_t body = s.size() - link::kRecordHeadSize;
  if (body > link::kMaxBodyLength) throw Exception::fromCatalog(Id::err_body_too_long, labelNo_, body);
  // Offset 4 is the length field, just after the four BCD bytes.
  s.seek(4);
  link::WriteLE16(s, static_cast<std::int64_t>(body));
  return s.release();
}

// Takes the label number from the four BCD bytes, reads the stored body length and ignores it,
// then parses the body at the station's protocol version.
void TPrintLabelBasic::LoadSourceFromBytes(std::span<const std::uint8_t> bytes) {
  link::ByteReader r(bytes);
  const auto head = r.readSpan(4);
  setLabelNo(static_cast<int>(link::BCD4ToInt(head.first<4>())));
  link::ReadLE16(r);
  ReadBinary(r, link::kStationProtocolVersion);
}

// Saving a source file always uses the given name and does not change the stored file name.
void TPrintLabelBasic::SaveSourceToFile(const std::string& name) {
  link::MemoryStream(SaveSourceToBytes()).saveToFile(name);
}

void TPrintLabelBasic::LoadSourceFromFile(const std::string& name) {
  const link::MemoryStream file = link::MemoryStream::loadFromFile(name);
  LoadSourceFromBytes(file.bytes());
}

}  // namespace steelyard::labels

/*
 * Describes a PLU import as a fixed table that maps each import item's name to its caption, the
 * destination it fills and whether it is required. TImportConfig builds one TImportItem per table
 * row and finds items by index or by table name. Free settings are kept as "key=value" lines in
 * Params. The two property tables describe every stored setting, with each item nested under its
 * table name. The table's order fixes item indices, so Items[i], ItemName(i) and the nested
 * property names all follow it.
 */
#include "core/store/import_config.h"

#include <algorithm>

#include "core/i18n/mainconsts.h"

namespace steelyard::store {

namespace {

using mainconsts::Id;

// One row of the item table: the item's name for lookups and settings, its caption, its
// destination and whether it is required.
struct ItemSpec {
  std::string_view name;
  mainconsts::Id caption;
  std::string_view dest;
  bool required;
};

// Its size is kItemCount, and its order sets the index of every item in Items.
constexpr std::array<ItemSpec, TImportConfig::kItemCount> kItems{{
    {"BM", Id::str_displaylabel_plu_GRPNO, "GRPNO", false},
    {"PLU", Id::str_displaylabel_pluno, "PLUNO", true},
    {"PLUNAME", Id::str_displaylabel_plu_PLUNAME, "PLUNAME", true},
    {"WGHFlag", Id::str_displaylabel_plu_MARK, "MARK", true},
    {"BLCNO", Id::str_displaylabel_plu_BLCNO, "BLCNO", false},
    {"PRICE", Id::str_displaylabel_plu_SLPRC, "SLPRC", true},
    {"MAXPRC", Id::str_displaylabel_plu_MAXSLPRC, "MAXSLPRC", false},
    {"CSPRC", Id::str_displaylabel_plu_CSPRC, "CSPRC", false},
    {"OpenPrice", Id::str_displaylabel_isopenslprc, "STATUS7", false},
    {"ItemNo", Id::str_displaylabel_plu_ITEMCODE, "ITEMCODE", false},
    {"BCDFlag", Id::str_displaylabel_plu_F1F2, "F1F2", false},
    {"LFmt", Id::str_displaylabel_plu_LFMT, "LFMT", false},
    {"BCDFormat", Id::str_displaylabel_plu_BCDFMT, "BCDFMT", false},
    {"BCDKind", Id::str_displaylabel_plu_BCDTYP, "BCDTYP", false},
    {"BCDList", Id::str_displaylabel_bcd, "BCDLIST", false},
    {"SDay", Id::str_displaylabel_plu_SDAY, "SDAY", false},
    {"STIM", Id::str_displaylabel_plu_STIM, "STIM", false},
    {"VldDay", Id::str_displaylabel_plu_VDAY, "VDAY", false},
    {"PackDay", Id::str_displaylabel_plu_PDAY, "PDAY", false},
    {"PackTim", Id::str_displaylabel_plu_PTIM, "PTIM", false},
    {"PWGH", Id::str_displaylabel_plu_TARE, "TARE", false},
    {"PLTable", Id::str_displaylabel_plu_INGRE, "INGRE", false},
    {"Spec", Id::str_displaylabel_plu_DSC, "DSC", false},
    {"QTY", Id::str_displaylabel_plu_QTY, "QTY", false},
    {"NQTY", Id::str_displaylabel_plu_NQTY, "NQTY", false},
    {"TAGNO", Id::str_displaylabel_plu_TAGNO, "TAGNO", false},
    {"WTUnit", Id::str_displaylabel_plu_WTUNIT, "WTUNIT", false},
    {"ADDR", Id::str_displaylabel_plu_ADDR, "ADDR", false},
    {"EnableSDay", Id::str_displaylabel_print_sday, "STATUS2", false},
    {"EnableSTim", Id::str_displaylabel_print_stim, "STATUS3", false},
    {"EnablePackDate", Id::str_displaylabel_print_pday, "STATUS5", false},
    {"EnablePackTime", Id::str_displaylabel_print_ptim, "STATUS6", false},
    {"EnableVldTime", Id::str_displaylabel_print_vday, "STATUS4", false},
    {"EnableMAXPRC", Id::str_displaylabel_limitslprc, "STATUS10", false},
    {"EnableDisc", Id::str_displaylabel_enabledisc, "STATUS8", false},
}};

// A line matches only when the key is followed at once by "=", so the key "PWD" does not match
// "PWD2=1", and a line holding just the key is not matched.
bool isKeyLine(const std::string& line, std::string_view key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

}  // namespace

// Captions in the language set up at start, before any settings are made.
TImportConfig::TImportConfig() {
  // Each item takes its caption text, destination and required flag from the table row of the same
  // index.
  for (std::size_t i = 0; i < kItemCount; ++i)
    Items[i] = TImportItem(mainconsts::text(kItems[i].caption), kItems[i].dest, kItems[i].required);
}

// An index out of range gives an empty name.
std::string_view TImportConfig::ItemName(std::size_t index) { return index < kItemCount ? kItems[index].name : ""; }

// The name must match the table name exactly, case included; an unknown name gives nullptr.
TImportItem* TImportConfig::Item(std::string_view name) {
  for (std::size_t i = 0; i < kItemCount; ++i)
    if (kItems[i].name == name) return &Items[i];
  return nullptr;
}

std::string TImportConfig::Param(std::string_view key) const {
  // The first matching line wins; a missing key and an empty value both give an empty string.
  for (const auto& l : Params)
    if (isKeyLine(l, key)) return l.substr(key.size() + 1);
  return {};
}

void TImportConfig::SetParam(std::string_view key, std::string_view value) {
  // Only the first matching line is changed or removed; a replaced line keeps its position.
  auto it = std::find_if(Params.begin(), Params.end(), [&](const std::string& l) { return isKeyLine(l, key); });
  // An empty value removes the line, so SetParam never stores an empty value.
  if (value.empty()) {
    if (it != Params.end()) Params.erase(it);
  } else if (it != Params.end()) {
    *it = std::string(key) + "=" + std::string(value);
  } else {
    // A new key is appended at the end.
    Params.push_back(std::string(key) + "=" + std::string(value));
  }
}

const PropertyTable<TImportItem>& TImportItem::properties() {
  // Built on the first call and shared afterwards; the static's initialization is thread-safe.
  static const PropertyTable<TImportItem> table = [] {
    using I = TImportItem;
    // Enabled, Start and Width have no declared default: always stored.
    PropertyTable<I> t;
    t.boolean(
         "Enabled", [](const I& i) { return i.Enabled(); }, [](I& i, bool v) { i.SetEnabled(v); }, std::nullopt)
        .integer("Sequence", &I::Sequence, -1)
        .integer("Start", &I::Start)
        .integer("Width", &I::Width)
        .text("sourFieldName", &I::sourFieldName);
    return t;
  }();
  return table;
}

const PropertyTable<TImportConfig>& TImportConfig::properties() {
  static const PropertyTable<TImportConfig> table = [] {
    using C = TImportConfig;
    PropertyTable<C> t;
    // Params is read and written as a whole vector through the two lambdas.
    t.integer("ImportMode", &C::ImportMode, 0)
        .boolean("AutoImport", &C::AutoImport, false)
        .text("FileName", &C::FileName)
        .boolean("PriceM100", &C::PriceM100, false)
        .integer("SplitterIndex", &C::SplitterIndex, 0)
        .boolean("SourceIsWidthed", &C::SourceIsWidthed, false)
        .text("IngreSplitter", &C::IngreSplitter, ";")
        .text("DscSplitter", &C::DscSplitter, ";")
        .text("IngreStart", &C::IngreStart, "@")
        .text("DscStart", &C::DscStart, "@")
        .boolean("FirstIgnore", &C::FirstIgnore, false)
        .integer("DBMIndex", &C::DBMIndex, 0)
        .strings(
            "Params", [](const C& c) { return c.Params; }, [](C& c, std::vector<std::string> v) { c.Params = std::move(v); },
            {std::string(kPasswordKey)})
        .boolean("MustAnsiToUTF8", &C::MustAnsiToUTF8, true)
        .text("SQL", &C::SQL)
        .text("ANSI_PLUNAME", &C::ANSI_PLUNAME)
        .text("ANSI_DSC", &C::ANSI_DSC)
        .text("ANSI_INGRE", &C::ANSI_INGRE);
    // One nested object per item, named by its table name; the lambda captures i by value so each
    // entry reaches its own element of Items.
    for (std::size_t i = 0; i < kItemCount; ++i)
      t.object(std::string(kItems[i].name),
               std::function<TImportItem&(C&)>([i](C& c) -> TImportItem& { return c.Items[i]; }),
               TImportItem::properties());
    return t;
  }();
  return table;
}

}  // namespace steelyard::store


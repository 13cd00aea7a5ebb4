#include "core/store/import_config.h"

#include <algorithm>

namespace steelyard::store {

namespace {

struct ItemSpec {
  std::string_view name, label, dest;
  bool required;
};

constexpr std::array<ItemSpec, TImportConfig::kItemCount> kItems{{
    {"BM", "主组号", "GRPNO", false},
    {"PLU", "PLUNO", "PLUNO", true},
    {"PLUNAME", "品名", "PLUNAME", true},
    {"WGHFlag", "Property", "MARK", true},
    {"BLCNO", "对照码", "BLCNO", false},
    {"PRICE", "零售单价", "SLPRC", true},
    {"MAXPRC", "最高售价", "MAXSLPRC", false},
    {"CSPRC", "成本单价", "CSPRC", false},
    {"OpenPrice", "单价开放", "STATUS7", false},
    {"ItemNo", "店内码", "ITEMCODE", false},
    {"BCDFlag", "F1F2", "F1F2", false},
    {"LFmt", "标签格式", "LFMT", false},
    {"BCDFormat", "条码格式", "BCDFMT", false},
    {"BCDKind", "条码类型", "BCDTYP", false},
    {"BCDList", "条形码", "BCDLIST", false},
    {"SDay", "销售日期", "SDAY", false},
    {"STIM", "销售时间", "STIM", false},
    {"VldDay", "保质期天", "VDAY", false},
    {"PackDay", "包装日期", "PDAY", false},
    {"PackTim", "包装时间", "PTIM", false},
    {"PWGH", "皮重", "TARE", false},
    {"PLTable", "配料", "INGRE", false},
    {"Spec", "特殊信息", "DSC", false},
    {"QTY", "预包装数", "QTY", false},
    {"NQTY", "净含量", "NQTY", false},
    {"TAGNO", "特征码", "TAGNO", false},
    {"WTUnit", "计价单位", "WTUNIT", false},
    {"ADDR", "产地", "ADDR", false},
    {"EnableSDay", "打印销售日期", "STATUS2", false},
    {"EnableSTim", "打印销售时间", "STATUS3", false},
    {"EnablePackDate", "打印包装日期", "STATUS5", false},
    {"EnablePackTime", "打印包装时间", "STATUS6", false},
    {"EnableVldTime", "打印保质期天", "STATUS4", false},
    {"EnableMAXPRC", "允许限价", "STATUS10", false},
    {"EnableDisc", "允许折扣折让", "STATUS8", false},
}};

bool isKeyLine(const std::string& line, std::string_view key) {
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

}  // namespace

TImportConfig::TImportConfig() {
  for (std::size_t i = 0; i < kItemCount; ++i) Items[i] = TImportItem(kItems[i].label, kItems[i].dest, kItems[i].required);
}

std::string_view TImportConfig::ItemName(std::size_t index) { return index < kItemCount ? kItems[index].name : ""; }

TImportItem* TImportConfig::Item(std::string_view name) {
  for (std::size_t i = 0; i < kItemCount; ++i)
    if (kItems[i].name == name) return &Items[i];
  return nullptr;
}

std::string TImportConfig::Param(std::string_view key) const {
  for (const auto& l : Params)
    if (isKeyLine(l, key)) return l.substr(key.size() + 1);
  return {};
}

void TImportConfig::SetParam(std::string_view key, std::string_view value) {
  auto it = std::find_if(Params.begin(), Params.end(), [&](const std::string& l) { return isKeyLine(l, key); });
  if (value.empty()) {
    if (it != Params.end()) Params.erase(it);
  } else if (it != Params.end()) {
    *it = std::string(key) + "=" + std::string(value);
  } else {
    Params.push_back(std::string(key) + "=" + std::string(value));
  }
}

const PropertyTable<TImportItem>& TImportItem::properties() {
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
    for (std::size_t i = 0; i < kItemCount; ++i)
      t.object(std::string(kItems[i].name),
               std::function<TImportItem&(C&)>([i](C& c) -> TImportItem& { return c.Items[i]; }),
               TImportItem::properties());
    return t;
  }();
  return table;
}

}  // namespace steelyard::store


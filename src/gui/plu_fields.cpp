#include "gui/plu_fields.h"

#include <QString>
#include <optional>

#include "core/i18n/error.h"

namespace steelyard::gui {

namespace {

using content::PluRecord;

struct NumberField {
  std::string_view name;
  std::int64_t PluRecord::*member;
};
struct TextField {
  std::string_view name;
  std::string PluRecord::*member;
};
struct PriceField {
  std::string_view name;
  link::Amount PluRecord::*member;
  int decimals;  // as the grid shows it
};

constexpr NumberField kNumbers[] = {
    {"GRPNO", &PluRecord::GRPNO},   {"PLUNO", &PluRecord::PLUNO},         {"TXNO", &PluRecord::TXNO},
    {"STATUS", &PluRecord::STATUS}, {"MARK", &PluRecord::MARK},           {"WTUNIT", &PluRecord::WTUNIT},
    {"LFMT", &PluRecord::LFMT},     {"BCDFMT", &PluRecord::BCDFMT},       {"BCDTYP", &PluRecord::BCDTYP},
    {"TAGNO", &PluRecord::TAGNO},   {"TARE", &PluRecord::TARE},           {"QTY", &PluRecord::QTY},
    {"VDAY", &PluRecord::VDAY},     {"SDAY", &PluRecord::SDAY},           {"STIM", &PluRecord::STIM},
    {"PDAY", &PluRecord::PDAY},     {"PTIM", &PluRecord::PTIM},           {"PLUFONT", &PluRecord::PLUFONT},
    {"INGREFONT", &PluRecord::INGREFONT}, {"DSCFONT", &PluRecord::DSCFONT},
};
constexpr TextField kTexts[] = {
    {"ITEMCODE", &PluRecord::ITEMCODE}, {"BLCNO", &PluRecord::BLCNO}, {"F1F2", &PluRecord::F1F2},
    {"NQTY", &PluRecord::NQTY},         {"ADDR", &PluRecord::ADDR},   {"PLUNAME", &PluRecord::PLUNAME},
    {"INGRE", &PluRecord::INGRE},       {"DSC", &PluRecord::DSC},     {"CONTENT", &PluRecord::CONTENT},
};
constexpr PriceField kPrices[] = {
    {"SLPRC", &PluRecord::SLPRC, 2}, {"MAXSLPRC", &PluRecord::MAXSLPRC, 2},
    {"CSPRC", &PluRecord::CSPRC, 4}, {"VIPPRC", &PluRecord::VIPPRC, 2},
};

}  // namespace

bool setPluField(PluRecord& plu, std::string_view field, const QVariant& value) {
  for (const auto& f : kNumbers)
    if (f.name == field) {
      bool ok = true;
      const qlonglong n = value.isNull() ? 0 : value.toString().trimmed().toLongLong(&ok);
      if (!ok) throw Exception::fromCatalog(mainconsts::Id::sys_convert_error, value.toString().toStdString());
      plu.*f.member = n;
      return true;
    }
  for (const auto& f : kTexts)
    if (f.name == field) {
      plu.*f.member = value.toString().toStdString();
      return true;
    }
  for (const auto& f : kPrices)
    if (f.name == field) {
      const std::string text = value.toString().trimmed().toStdString();
      const auto amount = text.empty() ? std::optional<link::Amount>(link::Amount()) : link::Amount::parse(text);
      if (!amount) throw Exception::fromCatalog(mainconsts::Id::sys_convert_float_error, text);
      plu.*f.member = *amount;
      return true;
    }
  return false;
}

QVariant pluField(const PluRecord& plu, std::string_view field) {
  for (const auto& f : kNumbers)
    if (f.name == field) return QVariant::fromValue<qlonglong>(plu.*f.member);
  for (const auto& f : kTexts)
    if (f.name == field) return QString::fromStdString(plu.*f.member);
  for (const auto& f : kPrices)
    if (f.name == field) return QString::fromStdString((plu.*f.member).toString(f.decimals));
  return {};
}

}  // namespace steelyard::gui

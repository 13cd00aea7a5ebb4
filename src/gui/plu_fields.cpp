/*
 * Maps the XBAS_PLU_MAIN column names that the windows edit to PluRecord members, using three
 * constant tables of member pointers. Number and price entries carry the limit that checks them;
 * text entries carry none. setPluField and pluField scan the same tables in the same order
 * (numbers, then texts, then prices), so a given name reads and writes the same member.
 * statusSwitches returns a fixed list of STATUS bits with their captions.
 */
#include "gui/plu_fields.h"

#include <QString>

#include "core/store/field_limits.h"

namespace steelyard::gui {

namespace {

using content::PluRecord;

// A number or price with the limit of its record field, whose caption
// every refusal names.
struct NumberField {
  std::string_view name;
  std::int64_t PluRecord::*member;
  const store::FieldLimit& limit;
};
struct TextField {
  std::string_view name;
  std::string PluRecord::*member;
};
struct PriceField {
  std::string_view name;
  link::Amount PluRecord::*member;
  const store::DecimalLimit& limit;
  int decimals;  // as the grid shows it
};

namespace L = store::limits;
// Names are matched with ==, so a name not listed here falls through to the text and price tables.
constexpr NumberField kNumbers[] = {
    {"GRPNO", &PluRecord::GRPNO, L::GRPNO},
    {"PLUNO", &PluRecord::PLUNO, L::PLUNO},
    {"TXNO", &PluRecord::TXNO, L::TXNO},
    {"STATUS", &PluRecord::STATUS, L::STATUS},
    {"MARK", &PluRecord::MARK, L::MARK},
    {"WTUNIT", &PluRecord::WTUNIT, L::WTUNIT},
    {"LFMT", &PluRecord::LFMT, L::LFMT},
    {"BCDFMT", &PluRecord::BCDFMT, L::BCDFMT},
    {"BCDTYP", &PluRecord::BCDTYP, L::BCDTYP},
    {"TAGNO", &PluRecord::TAGNO, L::TAGNO},
    {"TARE", &PluRecord::TARE, L::TARE},
    {"QTY", &PluRecord::QTY, L::QTY},
    {"VDAY", &PluRecord::VDAY, L::VDAY},
    {"SDAY", &PluRecord::SDAY, L::SDAY},
    {"STIM", &PluRecord::STIM, L::STIM},
    {"PDAY", &PluRecord::PDAY, L::PDAY},
    {"PTIM", &PluRecord::PTIM, L::PTIM},
    {"PLUFONT", &PluRecord::PLUFONT, L::PLUFONT},
    {"INGREFONT", &PluRecord::INGREFONT, L::INGREFONT},
    {"DSCFONT", &PluRecord::DSCFONT, L::DSCFONT},
};
constexpr TextField kTexts[] = {
    {"ITEMCODE", &PluRecord::ITEMCODE}, {"BLCNO", &PluRecord::BLCNO}, {"F1F2", &PluRecord::F1F2},
    {"NQTY", &PluRecord::NQTY},         {"ADDR", &PluRecord::ADDR},   {"PLUNAME", &PluRecord::PLUNAME},
    {"INGRE", &PluRecord::INGRE},       {"DSC", &PluRecord::DSC},     {"CONTENT", &PluRecord::CONTENT},
};
// decimals matches the grid: CSPRC is read back with 4 places and the others with 2.
constexpr PriceField kPrices[] = {
    {"SLPRC", &PluRecord::SLPRC, L::SLPRC, 2},
    {"MAXSLPRC", &PluRecord::MAXSLPRC, L::MAXSLPRC, 2},
    {"CSPRC", &PluRecord::CSPRC, L::CSPRC, 4},
    {"VIPPRC", &PluRecord::VIPPRC, L::VIPPRC, 2},
};

}  // namespace

bool setPluField(PluRecord& plu, std::string_view field, const QVariant& value) {
  // An empty number (a NULL column, a cleared editor) is 0, the default of
  // every optional number; PLUNO refuses it.
  const std::string text = value.isNull() ? std::string() : value.toString().trimmed().toStdString();
  // A null variant and an all-blank value both become empty text. Numbers and prices parse the
  // trimmed text, so " 12 " reaches parse as "12".
  for (const auto& f : kNumbers)
    if (f.name == field) {
      // Empty input is checked against the limit before 0 is stored, so a field whose range
      // excludes 0 raises instead of taking 0.
      if (text.empty()) f.limit.check(0);
      plu.*f.member = text.empty() ? 0 : f.limit.parse(text);
      return true;
    }
  for (const auto& f : kTexts)
    if (f.name == field) {
      // Texts keep the untrimmed string; a null variant gives an empty string.
      plu.*f.member = value.toString().toStdString();
      return true;
    }
  for (const auto& f : kPrices)
    if (f.name == field) {
      // An empty price becomes a default-constructed Amount without going through the limit.
      plu.*f.member = text.empty() ? link::Amount() : f.limit.parse(text);
      return true;
    }
  return false;
}

// Numbers come back as qlonglong and texts as QString; an unknown name yields an invalid QVariant.
QVariant pluField(const PluRecord& plu, std::string_view field) {
  for (const auto& f : kNumbers)
    if (f.name == field) return QVariant::fromValue<qlonglong>(plu.*f.member);
  for (const auto& f : kTexts)
    if (f.name == field) return QString::fromStdString(plu.*f.member);
  for (const auto& f : kPrices)
    if (f.name == field) return QString::fromStdString((plu.*f.member).toString(f.decimals));
  return {};
}

std::span<const StatusSwitch> statusSwitches() {
  using mainconsts::Id;
  namespace status = content::plu_status;
  // The array has static storage, so the returned span stays valid for the program's life. Only
  // the open-price switch is hidden.
  static constexpr StatusSwitch kSwitches[] = {
      {Id::str_displaylabel_enabledisc, status::DiscountAllowed, false},
      {Id::str_displaylabel_isopenslprc, status::OpenPrice, true},
      {Id::str_displaylabel_print_vday, status::PrintShelfLifeDate, false},
      {Id::str_displaylabel_print_sday, status::PrintSaleDate, false},
      {Id::str_displaylabel_print_stim, status::PrintSaleTime, false},
      {Id::str_displaylabel_print_pday, status::PrintPackDate, false},
      {Id::str_displaylabel_print_ptim, status::PrintPackTime, false},
      {Id::str_displaylabel_cannotsale, status::SaleBlocked, false},
      {Id::str_displaylabel_limitslprc, status::PriceLimit, false},
  };
  return kSwitches;
}

}  // namespace steelyard::gui

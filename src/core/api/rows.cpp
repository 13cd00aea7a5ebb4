/*
 * Converts JSON bodies to the station's rows and back, for PLUs, table rows, promotions and
 * scheduled changes. PLUs and promotions are driven by constant tables of members, and table rows
 * by the station's layout, all searched by exact member name. Each given member is read through
 * numberText or textOf and then the field's limit, inside member(), so any station Exception comes
 * out as FieldRefused carrying that member's name. Names a row does not have are refused through
 * unknownMember. Money leaves as the nearest double through amountJson.
 */
#include "core/api/rows.h"

#include <algorithm>

#include "core/link/codec.h"
#include "core/store/field_limits.h"

namespace steelyard::api {

using content::PluRecord;
using mainconsts::Id;
namespace L = store::limits;

namespace {

// Runs `read` for the member `name`: a refusal of the station's checks is
// that member's.
template <typename Read>
auto member(std::string_view name, Read&& read) {
  // A FieldRefused already names a member, for example one raised inside keyOf, so it passes
  // through unchanged. Any other station Exception is raised again with `name` as its field and
  // the same message.
  try {
    return read();
  } catch (const FieldRefused&) {
    throw;
  } catch (const Exception& e) {
    throw FieldRefused(e.what(), std::string(name));
  }
}

// The message gives the member, the value as JSON text and the expected kind's catalog text. Being
// [[noreturn]] lets numberText and textOf end without a return.
[[noreturn]] void wrongKind(std::string_view name, const Json& value, Id kind) {
  throw FieldRefused(Exception::formatCatalog(Id::err_api_value_kind, std::string(name), value.dump(),
                                              std::string(mainconsts::text(kind))),
                     std::string(name));
}

// A number as the text the station's parsers read: the JSON number as
// written (shortest round trip) or a decimal text.
std::string numberText(std::string_view name, const Json& value) {
  // A string passes as written, so "12.50" keeps its trailing zero. A number is serialized again
  // by dump(), so 12.50 reaches the parser as "12.5". Booleans, null, arrays and objects are
  // refused.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  wrongKind(name, value, Id::str_api_kind_number);
}

const std::string& textOf(std::string_view name, const Json& value) {
  if (!value.is_string()) wrongKind(name, value, Id::str_api_kind_text);
  // get_ref returns a reference into `value`, so the result lives only as long as that JSON value.
  return value.get_ref<const std::string&>();
}

// Raised as a plain Exception without a field, because a body that is not an object has no member
// to blame.
const Json& objectOf(const Json& value) {
  if (!value.is_object())
    throw Exception::fromCatalog(Id::err_api_body_kind, mainconsts::text(Id::str_api_kind_object));
  return value;
}

const Json& requiredMember(const Json& object, std::string_view name) {
  // A member given as JSON null is found and returned here; only its absence is refused.
  const auto it = object.find(name);
  if (it == object.end())
    throw FieldRefused(Exception::formatCatalog(Id::err_api_field_missing, std::string(name)),
                       std::string(name));
  return *it;
}

[[noreturn]] void unknownMember(std::string_view name) {
  throw FieldRefused(Exception::formatCatalog(Id::err_api_field_unknown, std::string(name)),
                     std::string(name));
}

// A money value as a JSON number: the double nearest the fixed-point value
// prints as its decimal text (at most twelve significant digits).
Json amountJson(link::Amount a) { return a.toDouble(); }

// ---- PLUs ----

enum class PluKind { Number, Text, Price, CostPrice, Barcodes, Version };

// One PLU member. Number uses number and limit, and Version uses number alone. Text uses text and
// shortText, while Price and CostPrice use amount and decimal. Barcodes uses none of the pointers.
struct PluField {
  std::string_view name;
  PluKind kind;
  std::int64_t PluRecord::*number = nullptr;
  const store::FieldLimit* limit = nullptr;
  std::string PluRecord::*text = nullptr;
  const store::TextLimit* shortText = nullptr;  // none: a long text (65535 bytes)
  link::Amount PluRecord::*amount = nullptr;
  const store::DecimalLimit* decimal = nullptr;
};

using K = PluKind;
using R = PluRecord;
// In the order of the station's PLU table.
constexpr PluField kPluFields[] = {
    {"PLUNO", K::Number, &R::PLUNO, &L::PLUNO},
    {"ITEMCODE", K::Text, nullptr, nullptr, &R::ITEMCODE, &L::ITEMCODE},
    {"PLUNAME", K::Text, nullptr, nullptr, &R::PLUNAME, &L::PLUNAME},
    {"GRPNO", K::Number, &R::GRPNO, &L::GRPNO},
    {"TXNO", K::Number, &R::TXNO, &L::TXNO},
    {"BLCNO", K::Text, nullptr, nullptr, &R::BLCNO, &L::BLCNO},
    {"F1F2", K::Text, nullptr, nullptr, &R::F1F2, &L::F1F2},
    {"STATUS", K::Number, &R::STATUS, &L::STATUS},
    {"MARK", K::Number, &R::MARK, &L::MARK},
    {"WTUNIT", K::Number, &R::WTUNIT, &L::WTUNIT},
    {"SLPRC", K::Price, nullptr, nullptr, nullptr, nullptr, &R::SLPRC, &L::SLPRC},
    {"MAXSLPRC", K::Price, nullptr, nullptr, nullptr, nullptr, &R::MAXSLPRC, &L::MAXSLPRC},
    {"CSPRC", K::CostPrice, nullptr, nullptr, nullptr, nullptr, &R::CSPRC, &L::CSPRC},
    {"VIPPRC", K::Price, nullptr, nullptr, nullptr, nullptr, &R::VIPPRC, &L::VIPPRC},
    {"LFMT", K::Number, &R::LFMT, &L::LFMT},
    {"BCDFMT", K::Number, &R::BCDFMT, &L::BCDFMT},
    {"BCDTYP", K::Number, &R::BCDTYP, &L::BCDTYP},
    {"TAGNO", K::Number, &R::TAGNO, &L::TAGNO},
    {"TARE", K::Number, &R::TARE, &L::TARE},
    {"QTY", K::Number, &R::QTY, &L::QTY},
    {"NQTY", K::Text, nullptr, nullptr, &R::NQTY, &L::NQTY},
    {"VDAY", K::Number, &R::VDAY, &L::VDAY},
    {"SDAY", K::Number, &R::SDAY, &L::SDAY},
    {"STIM", K::Number, &R::STIM, &L::STIM},
    {"PDAY", K::Number, &R::PDAY, &L::PDAY},
    {"PTIM", K::Number, &R::PTIM, &L::PTIM},
    {"ADDR", K::Text, nullptr, nullptr, &R::ADDR, &L::PLU_ADDR},
    {"PLUFONT", K::Number, &R::PLUFONT, &L::PLUFONT},
    {"INGRE", K::Text, nullptr, nullptr, &R::INGRE},
    {"INGREFONT", K::Number, &R::INGREFONT, &L::INGREFONT},
    {"DSC", K::Text, nullptr, nullptr, &R::DSC},
    {"DSCFONT", K::Number, &R::DSCFONT, &L::DSCFONT},
    {"CONTENT", K::Text, nullptr, nullptr, &R::CONTENT},
    {"BARCODES", K::Barcodes},
    {"RVER", K::Version, &R::RVER},
};

// Linear search over the 35 entries; names compare case-sensitively, so "pluno" is unknown.
const PluField* pluField(std::string_view name) {
  for (const PluField& f : kPluFields)
    if (f.name == name) return &f;
  return nullptr;
}

// Text members without a TextLimit (INGRE, DSC, CONTENT) are held only to link::kMaxLongText
// bytes. The refusal carries the actual size and the member's name.
void checkText(const PluField& f, const std::string& text) {
  if (f.shortText) {
    f.shortText->check(text);
  } else if (text.size() > link::kMaxLongText) {
    throw Exception::fromCatalog(Id::err_long_text_too_long, static_cast<long long>(text.size()),
                                 std::string(f.name));
  }
}

// Each case assigns through the member pointer only after the value passed its check, so a refused
// member leaves that field of `plu` as it was.
void setPluMember(const PluField& f, const Json& value, PluRecord& plu,
                  const content::PluWireFormats& formats) {
  switch (f.kind) {
    case K::Number:
      // Both 12 and "12" reach the limit's parse as the text "12". The limit raises the station's
      // error when the value does not fit.
      plu.*f.number = f.limit->parse(numberText(f.name, value));
      break;
    case K::Text: {
      const std::string& text = textOf(f.name, value);
      checkText(f, text);
      plu.*f.text = text;
      break;
    }
    case K::Price:
    case K::CostPrice: {
      // The parsed amount is checked against the station's wire pattern. CSPRC alone uses the
      // cost-price pattern and the other prices use the retail one, so the allowed decimals follow
      // the station's formats.
      const link::Amount v = f.decimal->parse(numberText(f.name, value));
      f.decimal->checkTyped(v,
                            f.kind == K::CostPrice ? formats.costPricePattern : formats.retailPricePattern);
      plu.*f.amount = v;
      break;
    }
    case K::Barcodes: {
      if (!value.is_array()) wrongKind(f.name, value, Id::str_api_kind_list);
      std::vector<std::string> barcodes;
      barcodes.reserve(value.size());
      for (const Json& b : value) {
        const std::string& text = textOf(f.name, b);
        // Each code is checked before any is kept, so one bad code refuses the whole list and
        // leaves the PLU's barcodes unchanged.
        L::BARCODE.check(text);
        barcodes.push_back(text);
      }
      // Sorted and de-duplicated, so ["b","a","b"] is stored as ["a","b"].
      std::sort(barcodes.begin(), barcodes.end());
      barcodes.erase(std::unique(barcodes.begin(), barcodes.end()), barcodes.end());
      plu.barcodes = std::move(barcodes);
      break;
    }
    case K::Version:
      break;  // the station's own
  }
}

}  // namespace

// objectOf and requiredMember raise outside member(): a body that is not an object gets no field,
// and a missing key names the key column. The parse and the record-number check run inside
// member(), so their refusals name the key column.
std::int64_t keyOf(const Json& object, const store::FieldLimit& limit) {
  const Json& value = requiredMember(objectOf(object), limit.column);
  return member(limit.column, [&] {
    const std::int64_t key = limit.parse(numberText(limit.column, value));
    link::requireValidRecordNo(key);
    return key;
  });
}

// The Version case shares the Number path, because RVER's entry points at R::RVER through
// `number`. nlohmann::json's default object keeps its keys sorted, so the output is ordered by
// name, not by the table.
Json pluToJson(const PluRecord& plu) {
  Json out = Json::object();
  for (const PluField& f : kPluFields) {
    switch (f.kind) {
      case K::Number:
      case K::Version:
        out[f.name] = plu.*f.number;
        break;
      case K::Text:
        out[f.name] = plu.*f.text;
        break;
      case K::Price:
      case K::CostPrice:
        out[f.name] = amountJson(plu.*f.amount);
        break;
      case K::Barcodes:
        out[f.name] = plu.barcodes;
        break;
    }
  }
  return out;
}

// Members are applied in the object's iteration order. The first unknown or refused member ends
// the loop with the earlier ones already written, so `plu` is partly updated when this throws.
void applyPluJson(const Json& object, PluRecord& plu, const content::PluWireFormats& formats) {
  for (const auto& [name, value] : objectOf(object).items()) {
    const PluField* f = pluField(name);
    if (!f) unknownMember(name);
    member(f->name, [&] { setPluMember(*f, value, plu, formats); });
  }
}

// ---- tables ----

Json tableRowToJson(const content::TableFileLayout& layout, const std::vector<std::string>& cells) {
  // Cell 0 holds the key and cells 1 onward follow layout.body. at() throws std::out_of_range when
  // `cells` is shorter than the layout.
  Json out = Json::object();
  // Cell text becomes JSON as follows. Empty text becomes null. A whole amount such as "12"
  // becomes the integer 12, and a fractional amount becomes a JSON number. Text that Amount::parse
  // rejects stays a string.
  const auto number = [](const std::string& text) -> Json {
    if (text.empty()) return nullptr;  // a NULL column (a group without department)
    if (const auto a = link::Amount::parse(text)) {
      if (a->units() % link::Amount::kScale == 0) return a->units() / link::Amount::kScale;
      return amountJson(*a);
    }
    return text;
  };
  out[layout.key] = number(cells.at(0));
  for (std::size_t i = 0; i < layout.body.size(); ++i) {
    const content::TableField& f = layout.body[i];
    const std::string& cell = cells.at(i + 1);
    // ShortText cells stay strings even when they look numeric, so a code such as "007" keeps its
    // zeros.
    out[f.column] = f.kind == content::TableFieldKind::ShortText ? Json(cell) : number(cell);
  }
  return out;
}

std::vector<std::string> tableCellsOf(const Json& object, const content::TableFileLayout& layout,
                                      std::vector<std::string> cells) {
  // An empty `cells` marks a new row. After the resize, an existing row keeps its values and only
  // the members given overwrite them.
  const bool isNew = cells.empty();
  cells.resize(layout.body.size() + 1);
  // The key is always taken from the object, so even an update must carry it.
  cells[0] = std::to_string(keyOf(object, *layout.keyLimit));
  for (const auto& [name, value] : object.items()) {
    if (name == layout.key) continue;
    const auto f = std::find_if(layout.body.begin(), layout.body.end(),
                                [&](const content::TableField& f) { return f.column == name; });
    if (f == layout.body.end()) unknownMember(name);
    // The offset is one because cells[0] is the key, so body index 0 lands in cells[1].
    const std::size_t at = static_cast<std::size_t>(f - layout.body.begin()) + 1;
    cells[at] = member(f->column, [&] {
      if (f->kind == content::TableFieldKind::ShortText) {
        const std::string& text = textOf(f->column, value);
        f->text->check(text);
        return text;
      }
      // Read here so that the refusal names this member, and kept as the
      // station lists it; saveTableRow reads it against the same limit.
      const std::string text = numberText(f->column, value);
      // Decimal fields are stored as the Amount's own text and whole-number fields as
      // std::to_string of the parsed value, so 5 and "5" give the same cell.
      if (f->decimal) return f->decimal->parse(text).toString();
      return std::to_string(f->limit->parse(text));
    });
  }
  // This check runs after all given members passed. The refusal names the first missing column in
  // layout order.
  if (isNew)
    for (const content::TableField& f : layout.body) requiredMember(object, f.column);
  return cells;
}

// ---- promotions ----

namespace {

// Used both as the body's member name and as the field of refusals about the list, an entry's kind
// or a whole entry's check.
constexpr std::string_view kPromotions = "PROMOTIONS";

// A discount rate (0) or a price (1).
constexpr store::FieldLimit kSubtype{"SUBTYPE", Id::str_displaylabel_mmxsubtype, 0, 1};

// The members of one promotion and where each goes.
struct PromotionField {
  std::string_view name;
  // set reads one member into the row and raises when it is refused; get renders that member. Both
  // are captureless lambdas converted to function pointers, which keeps the table constexpr.
  void (*set)(content::PromotionRow&, std::string_view name, const Json&);
  Json (*get)(const content::PromotionRow&);
};

// DISCRAT and MMXPRC are held to two decimals ("0.00") whatever the station's price formats. Dates
// and times are parsed and then stored in the station's own formatted text.
constexpr PromotionField kPromotionFields[] = {
    {"SUBTYPE",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.SUBTYPE = kSubtype.parse(numberText(n, v));
     },
     [](const content::PromotionRow& r) { return Json(r.SUBTYPE); }},
    {"DISCRAT",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.DISCRAT = L::DISCRAT.parse(numberText(n, v));
       L::DISCRAT.checkTyped(r.DISCRAT, "0.00");
     },
     [](const content::PromotionRow& r) { return amountJson(r.DISCRAT); }},
    {"MMXPRC",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.MMXPRC = L::MMXPRC.parse(numberText(n, v));
       L::MMXPRC.checkTyped(r.MMXPRC, "0.00");
     },
     [](const content::PromotionRow& r) { return amountJson(r.MMXPRC); }},
    {"BDAT",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.BeginDate = link::formatDate(content::parsePromotionDate(textOf(n, v)));
     },
     [](const content::PromotionRow& r) { return Json(r.BeginDate); }},
    {"EDAT",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.EndDate = link::formatDate(content::parsePromotionDate(textOf(n, v)));
     },
     [](const content::PromotionRow& r) { return Json(r.EndDate); }},
    {"BTIME",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.BeginTime = link::formatTime(content::parsePromotionTime(textOf(n, v)));
     },
     [](const content::PromotionRow& r) { return Json(r.BeginTime); }},
    {"ETIME",
     [](content::PromotionRow& r, std::string_view n, const Json& v) {
       r.EndTime = link::formatTime(content::parsePromotionTime(textOf(n, v)));
     },
     [](const content::PromotionRow& r) { return Json(r.EndTime); }},
};

}  // namespace

// Every entry carries all seven members, and the PLU number appears once at the top.
Json promotionsToJson(std::int64_t pluNo, const std::vector<content::PromotionRow>& rows) {
  Json list = Json::array();
  for (const content::PromotionRow& r : rows) {
    Json entry = Json::object();
    for (const PromotionField& f : kPromotionFields) entry[f.name] = f.get(r);
    list.push_back(std::move(entry));
  }
  return {{"PLUNO", pluNo}, {kPromotions, std::move(list)}};
}

std::vector<content::PromotionRow> promotionsOf(const Json& object, const link::Date& today) {
  const std::int64_t pluNo = keyOf(object, L::PLUNO);
  // Top-level names are checked before the list, so an unknown member is refused even when
  // PROMOTIONS is missing or of the wrong kind.
  for (const auto& [name, value] : object.items())
    if (name != "PLUNO" && name != kPromotions) unknownMember(name);
  const Json& list = requiredMember(object, kPromotions);
  if (!list.is_array()) wrongKind(kPromotions, list, Id::str_api_kind_list);
  std::vector<content::PromotionRow> rows;
  rows.reserve(list.size());
  for (const Json& entry : list) {
    if (!entry.is_object()) wrongKind(kPromotions, entry, Id::str_api_kind_object);
    // Each entry starts from newPromotionRow's defaults for this PLU and today, so members it
    // leaves out keep those defaults.
    content::PromotionRow& row = rows.emplace_back(content::newPromotionRow(pluNo, today));
    for (const auto& [name, value] : entry.items()) {
      const auto f = std::find_if(std::begin(kPromotionFields), std::end(kPromotionFields),
                                  [&](const PromotionField& f) { return f.name == name; });
      if (f == std::end(kPromotionFields)) unknownMember(name);
      member(f->name, [&] { f->set(row, f->name, value); });
    }
    // The row-wide check runs after all of the entry's members are set, and its refusal names
    // PROMOTIONS rather than a single member.
    member(kPromotions, [&] { content::checkPromotionRow(row); });
  }
  // An empty PROMOTIONS list gives no rows.
  return rows;
}

// ---- scheduled changes ----

namespace {
constexpr std::string_view kDueAt = "DUEAT";
}

ScheduleRequest scheduleOf(const Json& object) {
  ScheduleRequest request;
  request.pluNo = keyOf(object, L::PLUNO);
  // DUEAT must be present and a string, and scheduleTime's refusal is reported under DUEAT.
  request.dueAt =
      member(kDueAt, [&] { return content::scheduleTime(textOf(kDueAt, requiredMember(object, kDueAt))); });
  for (const auto& [name, value] : object.items()) {
    if (name == "PLUNO" || name == kDueAt) continue;
    // Every other member goes to setScheduledValue by name, which decides what can be scheduled.
    // PLUNAME is read as text and all others as number text.
    member(name, [&] {
      content::setScheduledValue(request.values, name,
                                 name == "PLUNAME" ? textOf(name, value) : numberText(name, value));
    });
  }
  // A body carrying only PLUNO and DUEAT is refused, since nothing would change.
  if (request.values.empty()) throw Exception::fromCatalog(Id::err_schedule_no_value);
  return request;
}

Json scheduleToJson(const content::ScheduledChange& change) {
  Json out = {{"ID", change.id}, {"PLUNO", change.PLUNO}, {kDueAt, change.dueAt}};
  const content::ScheduledValues& v = change.values;
  const std::pair<std::string_view, const std::optional<link::Amount>*> amounts[] = {
      {"SLPRC", &v.SLPRC}, {"MAXSLPRC", &v.MAXSLPRC}, {"VIPPRC", &v.VIPPRC}, {"CSPRC", &v.CSPRC}};
  // Only values the change carries are written; an empty optional leaves the member out rather
  // than writing null.
  for (const auto& [name, a] : amounts)
    if (*a) out[name] = amountJson(**a);
  if (v.PLUNAME) out["PLUNAME"] = *v.PLUNAME;
  if (v.STATUS) out["STATUS"] = *v.STATUS;
  return out;
}

}  // namespace steelyard::api

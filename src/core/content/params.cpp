/*
 * Implements the parameter items of file 17 and their list. Each item converts its value between
 * text, yes/no, integer and decimal, checks it against its limits or options before storing it,
 * and writes or reads the value part of its record. ReadItem reads a record's name and type byte
 * and creates the matching item, which then reads its own value part. TConfigItemList keeps the
 * items in record order and moves them to and from a plain record image, a file, the counted
 * "Data" block and the text export.
 */
#include "core/content/params.h"

#include <charconv>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/link/codec.h"

namespace steelyard::content {

namespace {

using link::Amount;
// All three decimals of a ptDecimal record share this pattern and byte count, so value, minimum
// and maximum each take 4 bytes on the wire.
constexpr std::string_view kDecimalPattern = "0.0000";  // four places on the wire
constexpr int kDecimalBytes = 4;

// Only a whole text that std::from_chars reads as an int32 gives a value. An empty text, a leading
// space or '+', a trailing character ("12a") or a number beyond the int32 range all give nullopt.
std::optional<std::int32_t> parseInt(const std::string& text) {
  std::int32_t v = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// Gives the whole part of an amount. Integer division truncates toward zero, so 2.9 gives 2 and
// -2.5 gives -2.
std::int32_t truncated(Amount a) { return static_cast<std::int32_t>(a.units() / Amount::kScale); }

// The value as the integer a setter would store.
std::optional<std::int64_t> integerOf(const ParamValue& v) {
  if (auto i = std::get_if<std::int32_t>(&v)) return *i;
  if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto a = std::get_if<Amount>(&v)) return truncated(*a);
  // A text counts only if it is an integer, so "1.5" gives nullopt and Validate refuses it, while
  // the Amount 1.5 gives 1.
  return parseInt(std::get<std::string>(v));
}

// Integers and yes/no become whole amounts. Texts go through Amount::parse, whose nullopt makes
// Validate refuse the value.
std::optional<Amount> amountOf(const ParamValue& v) {
  if (auto i = std::get_if<std::int32_t>(&v)) return Amount::fromWhole(*i);
  if (auto b = std::get_if<bool>(&v)) return Amount::fromWhole(*b ? 1 : 0);
  if (auto a = std::get_if<Amount>(&v)) return *a;
  return Amount::parse(std::get<std::string>(v));
}

[[noreturn]] void raiseNotADecimal(const std::string& text) {
  throw Exception::fromCatalog(mainconsts::Id::sys_convert_float_error, text);
}

}  // namespace

// ---- TConfigItem -------------------------------------------------------------

void TConfigItem::SetOptionText(std::string text) {
  // Clearing the cache makes the next Options call split the new text; the ReadValue of yes/no and
  // choice items relies on this after reading a new option text.
  optionText_ = std::move(text);
  options_.reset();
}

const std::vector<std::string>& TConfigItem::Options() const {
  // The split is built once and kept in the mutable cache until SetOptionText runs again. An empty
  // OptionText gives no options at all, not one empty entry.
  if (!options_) {
    options_.emplace();
    if (!optionText_.empty()) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = optionText_.find(',', start);
        // When no comma is left, comma is npos and substr takes the rest. So "a,,b" gives "a", ""
        // and "b", and a trailing comma adds a last empty entry.
        options_->push_back(optionText_.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  return *options_;
}

std::string TConfigItem::OptionCaption(std::int64_t v) const {
  const auto& options = Options();
  if (v < 0 || options.empty()) return {};
  // With options "a,b,c", 1 gives "b", 7 gives "a" and -1 gives "".
  return static_cast<std::size_t>(v) < options.size() ? options[static_cast<std::size_t>(v)] : options.front();
}

void TConfigItem::SetAsVariant(const ParamValue& v) {
  // Each alternative goes to the setter of its own kind. The last branch only ever gets
  // link::Amount, the fourth alternative of ParamValue, so the item's own overrides decide
  // conversion and validation.
  std::visit(
      [this](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) SetAsString(x);
        else if constexpr (std::is_same_v<T, bool>) SetAsBoolean(x);
        else if constexpr (std::is_same_v<T, std::int32_t>) SetAsInteger(x);
        else SetAsNumeric(x);
      },
      v);
}

void TConfigItem::WriteRecord(link::MemoryStream& s) const {
  // The body is built in a stream of its own so its length is known when WriteRecordImage puts the
  // record number and length in front of it.
  link::MemoryStream body;
  link::WriteShortText(body, Name);
  body.writeByte(ParamType);
  WriteValue(body);
  link::WriteRecordImage(s, static_cast<std::uint32_t>(ID), body.bytes());
}

std::string TConfigItem::DisplayValue() const {
  // For example, a choice with value 2 and options "a,b,c" shows "2 (c)", and an integer 5 with
  // limits 0 and 9 shows "5 (0 - 9)".
  switch (ParamType) {
    case ptBool:
    case ptChoice:
      return fmt::format("{} ({})", AsInteger(), OptionCaption(AsInteger()));
    case ptInteger:
      // If an item's ParamType does not match its class, the cast fails and the item falls through
      // to AsString.
      if (auto i = dynamic_cast<const TConfigItemInt*>(this))
        return fmt::format("{} ({} - {})", i->Value, i->MinValue, i->MaxValue);
      break;
    case ptDecimal:
      if (auto n = dynamic_cast<const TConfigItemNumeric*>(this))
        return fmt::format("{} ({} - {})", n->Value.toString(), n->MinValue.toString(), n->MaxValue.toString());
      break;
    default:
      break;
  }
  return AsString();
}

void TConfigItem::raiseValueError() { throw Exception::fromCatalog(mainconsts::Id::err_param_value_error); }

// ---- TConfigItemString ---------------------------------------------------------

std::int32_t TConfigItemString::AsInteger() const {
  if (auto v = parseInt(Value)) return *v;
  throw Exception::fromCatalog(mainconsts::Id::sys_convert_error, Value);
}

Amount TConfigItemString::AsNumeric() const {
  if (auto v = Amount::parse(Value)) return *v;
  // raiseNotADecimal never returns, so no return is needed after it.
  raiseNotADecimal(Value);
}

void TConfigItemString::SetAsString(const std::string& v) {
  // An equal value returns before validation, so setting the current value never raises and never
  // fires OnChange.
  if (v == Value) return;
  if (!Validate(v)) raiseValueError();
  Value = v;
  changed();
}

void TConfigItemString::WriteValue(link::MemoryStream& s) const {
  link::WriteShortText(s, Value);
  // The second short text carries nothing. ReadValue reads it and throws it away so the reader
  // lands past the value part.
  link::WriteShortText(s, "");
}

void TConfigItemString::ReadValue(link::ByteReader& r) {
  Value = link::ReadShortText(r);
  link::ReadShortText(r);
}

// ---- TConfigItemBool -------------------------------------------------------------

void TConfigItemBool::SetAsBoolean(bool v) {
  // Yes/no items keep the default Validate, so any bool is stored.
  if (v == Value) return;
  Value = v;
  changed();
}

void TConfigItemBool::WriteValue(link::MemoryStream& s) const {
  link::WriteFlag(s, Value);
  link::WriteShortText(s, OptionText());
}

void TConfigItemBool::ReadValue(link::ByteReader& r) {
  Value = link::ReadFlag(r);
  SetOptionText(link::ReadShortText(r));
}

// ---- TConfigItemInt --------------------------------------------------------------

void TConfigItemInt::SetAsInteger(std::int32_t v) {
  // The comparison comes first, so a value read from a scale that lies outside MinValue..MaxValue
  // can be set to itself without an error.
  if (v == Value) return;
  if (!Validate(v)) raiseValueError();
  Value = v;
  changed();
}

void TConfigItemInt::SetAsString(const std::string& v) {
  // A text that parseInt refuses is dropped silently: no conversion error, and the value stays.
  if (auto i = parseInt(v)) SetAsInteger(*i);
}

// 7.8 is stored as 7 and -0.5 as 0, each still subject to Validate.
void TConfigItemInt::SetAsNumeric(Amount v) { SetAsInteger(truncated(v)); }

bool TConfigItemInt::Validate(const ParamValue& v) const {
  const auto i = integerOf(v);
  // The bounds are inclusive. With MinValue 0 and MaxValue 9, both 0 and 9 pass and 10 fails.
  return i && *i >= MinValue && *i <= MaxValue;
}

void TConfigItemInt::WriteValue(link::MemoryStream& s) const {
  link::WriteLE32(s, Value);
  link::WriteLE32(s, MinValue);
  link::WriteLE32(s, MaxValue);
}

void TConfigItemInt::ReadValue(link::ByteReader& r) {
  Value = static_cast<std::int32_t>(link::ReadLE32(r));
  MinValue = static_cast<std::int32_t>(link::ReadLE32(r));
  MaxValue = static_cast<std::int32_t>(link::ReadLE32(r));
}

// ---- TConfigItemGroupItem ----------------------------------------------------------

bool TConfigItemGroupItem::Validate(const ParamValue& v) const {
  const auto i = integerOf(v);
  // The value is an index into Options, so with options "a,b,c" only 0 to 2 pass, and an item with
  // no options accepts nothing.
  return i && *i >= 0 && *i < static_cast<std::int64_t>(Options().size());
}

void TConfigItemGroupItem::WriteValue(link::MemoryStream& s) const {
  link::WriteByte(s, Value, "SPEC option index");
  link::WriteShortText(s, OptionText());
}

void TConfigItemGroupItem::ReadValue(link::ByteReader& r) {
  // The index is a single byte, so a read value lies between 0 and 255.
  Value = link::ReadByte(r);
  SetOptionText(link::ReadShortText(r));
}

// ---- TConfigItemNumeric ------------------------------------------------------------

std::int32_t TConfigItemNumeric::AsInteger() const { return truncated(Value); }

void TConfigItemNumeric::SetAsString(const std::string& v) {
  const auto a = Amount::parse(v);
  // A text that is not a decimal raises the conversion error, unlike TConfigItemInt::SetAsString,
  // which ignores it.
  if (!a) raiseNotADecimal(v);
  SetAsNumeric(*a);
}

void TConfigItemNumeric::SetAsNumeric(Amount v) {
  if (v == Value) return;
  if (!Validate(v)) raiseValueError();
  Value = v;
  changed();
}

bool TConfigItemNumeric::Validate(const ParamValue& v) const {
  const auto a = amountOf(v);
  // Integers and yes/no are compared as whole amounts against the inclusive bounds.
  return a && *a >= MinValue && *a <= MaxValue;
}

void TConfigItemNumeric::WriteValue(link::MemoryStream& s) const {
  link::WriteSignedDecimal(kDecimalPattern, s, kDecimalBytes, Value, "SPEC value");
  link::WriteSignedDecimal(kDecimalPattern, s, kDecimalBytes, MinValue, "SPEC minimum");
  link::WriteSignedDecimal(kDecimalPattern, s, kDecimalBytes, MaxValue, "SPEC maximum");
}

void TConfigItemNumeric::ReadValue(link::ByteReader& r) {
  Value = link::ReadSignedDecimal(r, kDecimalBytes);
  MinValue = link::ReadSignedDecimal(r, kDecimalBytes);
  MaxValue = link::ReadSignedDecimal(r, kDecimalBytes);
}

// ---- records and the list ------------------------------------------------------------

std::unique_ptr<TConfigItem> ReadItem(link::ByteReader& r) {
  // The value is read through a reader of its own over the body, and r stands past the whole
  // record. Body bytes beyond the value part are therefore skipped.
  const auto record = link::ReadRecordImage(r);
  link::ByteReader body(record.body);
  std::string name = link::ReadShortText(body);
  const std::uint8_t type = link::ReadByte(body);
  std::unique_ptr<TConfigItem> item;
  switch (type) {
    case ptText: item = std::make_unique<TConfigItemString>(); break;
    case ptBool: item = std::make_unique<TConfigItemBool>(); break;
    case ptInteger: item = std::make_unique<TConfigItemInt>(); break;
    case ptChoice: item = std::make_unique<TConfigItemGroupItem>(); break;
    case ptDecimal: item = std::make_unique<TConfigItemNumeric>(); break;
    default: throw Exception::fromCatalog(mainconsts::Id::err_unkown_param_type, static_cast<int>(type));
  }
  // The ID is the record number, which WriteRecord writes back at the head of the record.
  item->ID = static_cast<std::int32_t>(record.recordNo);
  item->Name = std::move(name);
  item->ParamType = type;
  item->ReadValue(body);
  return item;
}

TConfigItem* TConfigItemList::Find(std::int32_t id) {
  // A linear scan: if two items share an ID, the first in record order is returned.
  for (auto& item : items_)
    if (item->ID == id) return item.get();
  return nullptr;
}

void TConfigItemList::LoadFromStream(std::span<const std::uint8_t> image) {
  decltype(items_) read;  // a damaged image changes nothing
  link::ByteReader r(image);
  while (!r.atEnd()) read.push_back(ReadItem(r));
  items_ = std::move(read);
}

void TConfigItemList::SaveToStream(link::MemoryStream& s) const {
  for (const auto& item : items_) item->WriteRecord(s);
}

std::vector<std::uint8_t> TConfigItemList::SaveToBytes() const {
  link::MemoryStream s;
  SaveToStream(s);
  return s.release();
}

void TConfigItemList::LoadFromFile(const std::string& path) {
  const auto file = link::MemoryStream::loadFromFile(path);
  link::readingFile(path, [&] { LoadFromStream(file.bytes()); });
}

void TConfigItemList::SaveToFile(const std::string& path) const {
  link::MemoryStream s;
  SaveToStream(s);
  s.saveToFile(path);
}

std::vector<std::uint8_t> TConfigItemList::WriteData() const {
  link::MemoryStream s;
  // The image has no end marker, so the LE16 count comes first and tells ReadData how many records
  // to read.
  link::WriteLE16(s, static_cast<std::int64_t>(items_.size()), "SPEC item count");
  SaveToStream(s);
  return s.release();
}

void TConfigItemList::ReadData(std::span<const std::uint8_t> data) {
  // Unlike LoadFromStream, this clears the list first, so a record that raises leaves the items
  // read before it in place.
  items_.clear();
  link::ByteReader r(data);
  const std::size_t count = link::ReadLE16(r);
  for (std::size_t i = 0; i < count; ++i) items_.push_back(ReadItem(r));
}

std::string SpecText(const TConfigItemList& list) {
  std::string out;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const TConfigItem& item = list.Items(i);
    // An item with ID 5 named "Beep" starts "SPEC0005. Beep"; {:04d} pads the ID to four digits.
    out += fmt::format("SPEC{:04d}. {}\r\nCurrent value:[{}]\r\n", item.ID, item.Name, item.DisplayValue());
    const auto& options = item.Options();
    if (!options.empty()) {
      out += "Option:\r\n";
      // Options are numbered from 0, the same index a choice item stores.
      for (std::size_t k = 0; k < options.size(); ++k) out += fmt::format("{}. {}\r\n", k, options[k]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace steelyard::content

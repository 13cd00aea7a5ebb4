#pragma once
// Scale parameters (file 17, "SPEC"): self-describing records, each naming
// its parameter, type, value and limits, so the station edits whatever a
// scale reports without knowing it.
//
// The parameter record: record number = ID, LE16 body length, then the body:
// Name (short text), ParamType (byte) and the value part of its type:
//   0 text     value (short text), a short text that is ignored (written empty)
//   1 yes/no   byte 1 or 0 (only 1 reads as yes), OptionText (short text)
//   2 integer  value, MinValue, MaxValue: LE32 signed each
//   3 choice   option index (byte), OptionText (short text)
//   4 decimal  value, MinValue, MaxValue: signed decimals of 4 bytes, written
//              with 4 places; any place count is read
//
// Setters raise "value error" for a value Validate refuses (the value stays)
// and the conversion errors for texts that are not numbers; OnChange fires
// after a stored change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/link/amount.h"
#include "core/link/memory_stream.h"

namespace steelyard::content {

enum TParamType : std::uint8_t { ptText = 0, ptBool = 1, ptInteger = 2, ptChoice = 3, ptDecimal = 4 };

using ParamValue = std::variant<std::string, bool, std::int32_t, link::Amount>;

class TConfigItem {
 public:
  virtual ~TConfigItem() = default;

  std::int32_t ID = 0;
  std::string Name;
  std::uint8_t ParamType = ptText;
  std::function<void(TConfigItem&)> OnChange;

  const std::string& OptionText() const { return optionText_; }
  void SetOptionText(std::string text);
  // OptionText split at every comma (built on first use).
  const std::vector<std::string>& Options() const;
  // Entry v; entry 0 when v is beyond the last; empty for v < 0 or no options.
  std::string OptionCaption(std::int64_t v) const;

  // ---- virtual operations ----
  virtual std::string DisplayText() const { return AsString(); }
  virtual std::string AsString() const = 0;
  virtual bool AsBoolean() const = 0;
  virtual std::int32_t AsInteger() const = 0;
  virtual link::Amount AsNumeric() const = 0;
  virtual ParamValue AsVariant() const = 0;
  virtual void SetAsBoolean(bool v) = 0;
  virtual void SetAsInteger(std::int32_t v) { SetAsVariant(v); }
  void SetAsText(const char* text) { SetAsString(text ? text : ""); }
  virtual void SetAsString(const std::string& v) = 0;
  virtual void SetAsNumeric(link::Amount v) = 0;
  // By the kind of the value: the setter of that kind.
  virtual void SetAsVariant(const ParamValue& v);
  virtual bool Validate(const ParamValue& /*v*/) const { return true; }
  // The whole record image (head, then body; the length filled in after it).
  virtual void WriteRecord(link::MemoryStream& s) const;

  // The text shown for the parameter: type 0 the value; 1 and 3 "%d (%s)"
  // with the option caption; 2 "%d (%d - %d)"; 4 "%.4f (%.4f - %.4f)".
  std::string DisplayValue() const;

 protected:
  virtual void WriteValue(link::MemoryStream& s) const = 0;
  virtual void ReadValue(link::ByteReader& r) = 0;
  void changed() {
    if (OnChange) OnChange(*this);
  }
  [[noreturn]] static void raiseValueError();
  friend std::unique_ptr<TConfigItem> ReadItem(link::ByteReader& r);

 private:
  std::string optionText_;
  mutable std::optional<std::vector<std::string>> options_;
};

class TConfigItemString : public TConfigItem {
 public:
  std::string Value;

  std::string AsString() const override { return Value; }
  bool AsBoolean() const override { return AsInteger() > 0; }
  std::int32_t AsInteger() const override;  // conversion error when not an integer
  link::Amount AsNumeric() const override;  // conversion error when not a decimal
  ParamValue AsVariant() const override { return Value; }
  void SetAsBoolean(bool v) override { SetAsString(v ? "1" : "0"); }
  void SetAsInteger(std::int32_t v) override { SetAsString(std::to_string(v)); }
  void SetAsString(const std::string& v) override;
  void SetAsNumeric(link::Amount v) override { SetAsString(v.toString(2)); }

 protected:
  void WriteValue(link::MemoryStream& s) const override;
  void ReadValue(link::ByteReader& r) override;
};

class TConfigItemBool : public TConfigItem {
 public:
  bool Value = false;

  std::string AsString() const override { return Value ? "1" : "0"; }
  bool AsBoolean() const override { return Value; }
  std::int32_t AsInteger() const override { return Value ? 1 : 0; }
  link::Amount AsNumeric() const override { return link::Amount::fromWhole(AsInteger()); }
  ParamValue AsVariant() const override { return Value; }
  void SetAsBoolean(bool v) override;
  void SetAsInteger(std::int32_t v) override { SetAsBoolean(v != 0); }
  void SetAsString(const std::string& v) override { SetAsBoolean(v == "1"); }
  void SetAsNumeric(link::Amount v) override { SetAsBoolean(v.units() / link::Amount::kScale > 0); }

 protected:
  void WriteValue(link::MemoryStream& s) const override;
  void ReadValue(link::ByteReader& r) override;
};

class TConfigItemInt : public TConfigItem {
 public:
  std::int32_t Value = 0;
  std::int32_t MinValue = 0;
  std::int32_t MaxValue = 0;

  std::string AsString() const override { return std::to_string(Value); }
  bool AsBoolean() const override { return Value > 0; }
  std::int32_t AsInteger() const override { return Value; }
  link::Amount AsNumeric() const override { return link::Amount::fromWhole(Value); }
  ParamValue AsVariant() const override { return Value; }
  void SetAsBoolean(bool v) override { SetAsInteger(v ? 1 : 0); }
  void SetAsInteger(std::int32_t v) override;
  // A text that is not an integer keeps the old value.
  void SetAsString(const std::string& v) override;
  void SetAsNumeric(link::Amount v) override;  // truncated toward zero
  bool Validate(const ParamValue& v) const override;

 protected:
  void WriteValue(link::MemoryStream& s) const override;
  void ReadValue(link::ByteReader& r) override;
};

// A choice: the value is an index into Options.
class TConfigItemGroupItem : public TConfigItemInt {
 public:
  bool Validate(const ParamValue& v) const override;

 protected:
  void WriteValue(link::MemoryStream& s) const override;
  void ReadValue(link::ByteReader& r) override;
};

class TConfigItemNumeric : public TConfigItem {
 public:
  link::Amount Value;
  link::Amount MinValue;
  link::Amount MaxValue;

  std::string AsString() const override { return Value.toString(); }  // "0.0000"
  bool AsBoolean() const override { return Value.units() > 0; }
  std::int32_t AsInteger() const override;  // truncated toward zero
  link::Amount AsNumeric() const override { return Value; }
  ParamValue AsVariant() const override { return Value; }
  void SetAsBoolean(bool v) override { SetAsNumeric(link::Amount::fromWhole(v ? 1 : 0)); }
  void SetAsInteger(std::int32_t v) override { SetAsNumeric(link::Amount::fromWhole(v)); }
  void SetAsString(const std::string& v) override;  // conversion error when not a decimal
  void SetAsNumeric(link::Amount v) override;
  bool Validate(const ParamValue& v) const override;

 protected:
  void WriteValue(link::MemoryStream& s) const override;
  void ReadValue(link::ByteReader& r) override;
};

// Reads one parameter record and creates the item of its type; raises
// "未知的SPEC参数类型: %d" for a type outside 0..4.
std::unique_ptr<TConfigItem> ReadItem(link::ByteReader& r);

// The parameters of a scale in record order. Its stream form is a plain file
// image (no end marker); streamed as a component it is the block "Data"
// (LE16 item count, then the record images).
class TConfigItemList {
 public:
  std::size_t Count() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  TConfigItem& Items(std::size_t i) { return *items_.at(i); }
  const TConfigItem& Items(std::size_t i) const { return *items_.at(i); }
  void Clear() { items_.clear(); }
  void Add(std::unique_ptr<TConfigItem> item) { items_.push_back(std::move(item)); }
  // The item with that ID, or nullptr.
  TConfigItem* Find(std::int32_t id);

  // The list becomes the records read until the end; a failing record
  // raises and leaves the list as it was.
  void LoadFromStream(std::span<const std::uint8_t> image);
  void SaveToStream(link::MemoryStream& s) const;
  std::vector<std::uint8_t> SaveToBytes() const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  std::vector<std::uint8_t> WriteData() const;
  void ReadData(std::span<const std::uint8_t> data);

 private:
  std::vector<std::unique_ptr<TConfigItem>> items_;
};

// The text export ("另存文本"): per parameter "SPEC%.4d. %s", "Current value:[..]",
// its options when it has any, and an empty line; CR LF line ends.
std::string SpecText(const TConfigItemList& list);

}  // namespace steelyard::content

#pragma once
// One table of published properties per class drives both the component
// stream (write in declaration order, "stored only when different from the
// default", read by name in any order, dotted names of sub-objects,
// collections, named byte blocks) and the text access by dotted name that
// the command line uses. A class declares its table once:
//
//   const PropertyTable<TMarketInfo>& TMarketInfo::properties() {
//     static const PropertyTable<TMarketInfo> table = [] {
//       PropertyTable<TMarketInfo> t;
//       t.integer("POSNO", &TMarketInfo::POSNO, 16)
//           .text("Eth0Mask", &TMarketInfo::Eth0Mask, "255.255.255.0")
//           .object("Sub", &TMarketInfo::sub, TSub::properties())
//           .collection("Items", &TMarketInfo::items, TItem::properties())
//           .block("Data", writeFn, readFn);
//       return t;
//     }();
//     return table;
//   }
//
// Storage rule: a property is written when it has no declared default or
// when its value differs from the default. Texts are written when not empty,
// and also when emptied while their initial value is not empty (written as
// an empty text), so that the cleared text does not come back as the initial
// value on the next load.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/i18n/error.h"
#include "core/store/component_stream.h"
#include "core/store/field_limits.h"

namespace steelyard::store {

inline constexpr std::size_t kDefaultMaxItems = 10000;

struct ReadOptions {
  // Settings files skip well-formed properties of unknown names (a newer
  // file keeps loading); label layouts fail on them.
  bool skipUnknown = true;
  // A stored value of the right type outside the property's range is
  // replaced by its default; each such replacement adds a line here.
  std::vector<std::string>* notes = nullptr;
};

// A value text that a property cannot take (raised by setText). Its message
// names the property, the value and what the property takes; the owner of
// the whole path renames it (see PropertyTable::setTextOrRaise).
class EValueRefused : public Exception {
 public:
  EValueRefused(const std::string& name, std::string value, std::string allowed)
      : Exception(formatCatalog(mainconsts::Id::err_settings_value_refused, name, value, allowed)),
        value(std::move(value)), allowed(std::move(allowed)) {}
  std::string value;
  std::string allowed;
};

using TextSink = std::function<void(const std::string& name, const std::string& value)>;

// Text conversions shared by the command line and the property kinds.
// Each parse raises the catalog's conversion error for a bad text.
std::int64_t parseIntegerText(std::string_view text, std::int64_t min, std::int64_t max);
bool parseBooleanText(std::string_view text);
int findName(std::span<const std::string_view> names, std::string_view name);  // case-insensitive, -1
std::string formatCurrency(std::int64_t tenThousandths);
std::int64_t parseCurrencyText(std::string_view text);
std::string formatDouble(double value);
double parseDoubleText(std::string_view text);
// A connection text ("DSN=shop;UID=sa;PWD=x") as shown: the value of every
// PWD or PASSWORD attribute (braced or not) replaced by "********".
std::string maskConnectionPasswords(std::string_view text);
// A database URL or libpq connection text as shown: the password of
// "postgresql://user:PASSWORD@host" and the value of every "password="
// keyword (quoted or not, also as a URL parameter) replaced by "********".
std::string maskUrlPassword(std::string_view text);

namespace detail {

template <class M>
struct Member {
  using Value = M;
  static M load(const M& m) { return m; }
  static void store(M& m, M v) { m = std::move(v); }
};
template <class M>
struct Member<std::atomic<M>> {
  using Value = M;
  static M load(const std::atomic<M>& m) { return m.load(std::memory_order_relaxed); }
  static void store(std::atomic<M>& m, M v) { m.store(v, std::memory_order_relaxed); }
};

}  // namespace detail

template <class T>
class Property {
 public:
  explicit Property(std::string name) : name_(std::move(name)) {}
  virtual ~Property() = default;
  const std::string& name() const { return name_; }

  virtual void write(const T& obj, ComponentWriter& w, const std::string& prefix) const = 0;
  // `rest` is what follows this property's name in the stored name: empty,
  // or ".Sub.Name" for a property of a sub-object. False: not known here.
  virtual bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions& o) const = 0;
  virtual void list(const T& obj, const std::string& prefix, const TextSink& out) const = 0;
  // `rest` as above; for collections also "[index].Name".
  virtual std::optional<std::string> getText(const T& obj, std::string_view rest) const = 0;
  virtual bool setText(T& obj, std::string_view rest, std::string_view value) const = 0;
  // Whether a and b hold the same value; copying it from one to the other.
  virtual bool same(const T& a, const T& b) const = 0;
  virtual void copy(T& to, const T& from) const = 0;
  // Copies into `out` what `mine` changed against `base` (sub-objects go
  // property by property), so changes made elsewhere to the rest survive.
  virtual void takeChange(T& out, const T& base, const T& mine) const {
    if (!same(base, mine)) copy(out, mine);
  }
  // Raises the refusal of a value changed against `base` that its record
  // cannot carry (a text beyond its bytes, a list beyond its count);
  // `caption` names the item of a list of like objects ("店名03").
  virtual void checkChange(const T& /*mine*/, const T& /*base*/, std::string_view /*caption*/) const {}

 private:
  std::string name_;
};

// ---- value codecs ----------------------------------------------------------

// Every codec also says which values it allows and, as a text, what they
// are ("0..255"), for the message that refuses another one.
struct IntegerCodec {
  using Value = std::int64_t;
  std::int64_t min, max;  // the member's type: a stored value outside is damage
  std::int64_t low, high;  // the values the setting can use
  void write(ComponentWriter& w, Value v) const { w.writeInteger(v); }
  Value read(ComponentReader& r, ValueTag t) const {
    const Value v = r.readInteger(t);
    if (v < min || v > max) raiseReadError();
    return v;
  }
  bool allows(Value v) const { return v >= low && v <= high; }
  std::string allowed() const { return std::to_string(low) + ".." + std::to_string(high); }
  std::string toText(Value v) const { return std::to_string(v); }
  Value fromText(std::string_view s) const { return parseIntegerText(s, low, high); }
};

struct BooleanCodec {
  using Value = bool;
  void write(ComponentWriter& w, Value v) const { w.writeBoolean(v); }
  Value read(ComponentReader& r, ValueTag t) const { return r.readBoolean(t); }
  std::string allowed() const { return "True/False"; }
  std::string toText(Value v) const { return v ? "True" : "False"; }
  Value fromText(std::string_view s) const { return parseBooleanText(s); }
};

struct TextCodec {
  using Value = std::string;
  bool utf8Tag = false;  // tag 0x14 (label layouts) instead of 0x06/0x0C
  const TextLimit* limit = nullptr;  // a short text of a record
  void write(ComponentWriter& w, const Value& v) const {
    if (utf8Tag) w.writeUtf8String(v); else w.writeString(v);
  }
  Value read(ComponentReader& r, ValueTag t) const { return r.readString(t); }
  std::string allowed() const { return "texts"; }
  std::string toText(const Value& v) const { return v; }
  Value fromText(std::string_view s) const { return std::string(s); }
};

// A character property is stored as a text of one character.
struct CharCodec {
  using Value = char;
  void write(ComponentWriter& w, Value v) const { w.writeString(std::string_view(&v, 1)); }
  Value read(ComponentReader& r, ValueTag t) const {
    if (t == ValueTag::String || t == ValueTag::LString || t == ValueTag::Utf8String) {
      const std::string s = r.readString(t);
      if (s.size() != 1) raiseReadError();
      return s[0];
    }
    const auto v = r.readInteger(t);
    if (v < 0 || v > 255) raiseReadError();
    return static_cast<char>(v);
  }
  std::string allowed() const { return "one character"; }
  std::string toText(Value v) const { return std::string(1, v); }
  Value fromText(std::string_view s) const;
};

struct EnumCodec {
  using Value = int;
  std::span<const std::string_view> names;
  void write(ComponentWriter& w, Value v) const {
    if (v >= 0 && static_cast<std::size_t>(v) < names.size()) w.writeIdent(names[v]);
    else w.writeInteger(v);
  }
  Value read(ComponentReader& r, ValueTag t) const {
    const int i = findName(names, r.readIdent(t));
    if (i < 0) raiseReadError();
    return i;
  }
  // "fsG0..fsG7 (0..7)"
  std::string allowed() const;
  std::string toText(Value v) const {
    return v >= 0 && static_cast<std::size_t>(v) < names.size() ? std::string(names[v]) : std::to_string(v);
  }
  Value fromText(std::string_view s) const;
};

struct SetCodec {
  using Value = std::uint32_t;  // bit i = names[i]
  std::span<const std::string_view> names;
  void write(ComponentWriter& w, Value v) const;
  Value read(ComponentReader& r, ValueTag t) const;
  std::string allowed() const;
  std::string toText(Value v) const;
  Value fromText(std::string_view s) const;
};

struct CurrencyCodec {
  using Value = std::int64_t;
  void write(ComponentWriter& w, Value v) const { w.writeCurrency(v); }
  Value read(ComponentReader& r, ValueTag t) const { return r.readCurrency(t); }
  std::string allowed() const { return "amounts with at most 4 decimals"; }
  std::string toText(Value v) const { return formatCurrency(v); }
  Value fromText(std::string_view s) const { return parseCurrencyText(s); }
};

struct FloatCodec {
  using Value = double;
  void write(ComponentWriter& w, Value v) const { w.writeExtended(v); }
  Value read(ComponentReader& r, ValueTag t) const { return r.readFloat(t); }
  std::string allowed() const { return "numbers"; }
  std::string toText(Value v) const { return formatDouble(v); }
  Value fromText(std::string_view s) const { return parseDoubleText(s); }
};

// ---- property kinds --------------------------------------------------------

template <class T, class Codec>
class ValueProperty final : public Property<T> {
 public:
  using V = typename Codec::Value;
  ValueProperty(std::string name, Codec codec, std::function<V(const T&)> get,
                std::function<void(T&, V)> set, std::optional<V> def)
      : Property<T>(std::move(name)), codec_(codec), get_(std::move(get)), set_(std::move(set)),
        default_(std::move(def)) {}

  void write(const T& obj, ComponentWriter& w, const std::string& prefix) const override {
    const V v = get_(obj);
    if (isDefault(v)) return;
    w.writeName(prefix + this->name());
    codec_.write(w, v);
  }
  bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions& o) const override {
    if (!rest.empty()) return false;
    V v = codec_.read(r, r.readTag());
    if constexpr (requires { codec_.allows(v); }) {
      // A value the setting cannot use (ThreadCount 0) is never handed on.
      if (default_ && !codec_.allows(v)) {
        if (o.notes)
          o.notes->push_back(Exception::formatCatalog(mainconsts::Id::str_settings_default_used, this->name(),
                                                      codec_.toText(v), codec_.allowed(), codec_.toText(*default_)));
        v = *default_;
      }
    }
    set_(obj, std::move(v));
    return true;
  }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    out(prefix + this->name(), codec_.toText(get_(obj)));
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    if (!rest.empty()) return std::nullopt;
    return codec_.toText(get_(obj));
  }
  bool setText(T& obj, std::string_view rest, std::string_view value) const override {
    if (!rest.empty()) return false;
    std::optional<V> v;
    try {
      v = codec_.fromText(value);
    } catch (const Exception&) {
      throw EValueRefused(this->name(), std::string(value), codec_.allowed());
    }
    set_(obj, std::move(*v));
    return true;
  }
  bool same(const T& a, const T& b) const override { return get_(a) == get_(b); }
  void copy(T& to, const T& from) const override { set_(to, get_(from)); }
  void checkChange(const T& mine, const T& base, std::string_view caption) const override {
    if constexpr (std::is_same_v<Codec, TextCodec>)
      if (codec_.limit && !same(mine, base)) codec_.limit->check(get_(mine), caption);
  }

 private:
  bool isDefault(const V& v) const {
    if (!default_) return false;
    // Texts: stored when not empty, and also (empty) when their initial
    // value is not empty, so that clearing such a text survives a reload.
    if constexpr (std::is_same_v<Codec, TextCodec>) return v.empty() && default_->empty();
    return v == *default_;
  }
  Codec codec_;
  std::function<V(const T&)> get_;
  std::function<void(T&, V)> set_;
  std::optional<V> default_;
};

template <class T>
class PropertyTable;

template <class T, class S>
class ObjectProperty final : public Property<T> {
 public:
  ObjectProperty(std::string name, std::function<S&(T&)> access, const PropertyTable<S>& table,
                 std::string caption = {})
      : Property<T>(std::move(name)),
        access_(std::move(access)),
        table_(table),
        caption_(std::move(caption)) {}

  // The accessor hands out a reference into obj; reading through it from a
  // const obj only reads, so the const_cast is confined here.
  const S& sub(const T& obj) const { return access_(const_cast<T&>(obj)); }

  void write(const T& obj, ComponentWriter& w, const std::string& prefix) const override {
    table_.write(sub(obj), w, prefix + this->name() + ".");
  }
  bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions& o) const override {
    if (rest.size() < 2 || rest[0] != '.') return false;
    return table_.readNamed(access_(obj), rest.substr(1), r, o);
  }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    table_.list(sub(obj), prefix + this->name() + ".", out);
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    if (rest.size() < 2 || rest[0] != '.') return std::nullopt;
    return table_.getText(sub(obj), rest.substr(1));
  }
  bool setText(T& obj, std::string_view rest, std::string_view value) const override {
    if (rest.size() < 2 || rest[0] != '.') return false;
    return table_.setText(access_(obj), rest.substr(1), value);
  }
  bool same(const T& a, const T& b) const override { return table_.same(sub(a), sub(b)); }
  void copy(T& to, const T& from) const override { table_.assign(access_(to), sub(from)); }
  void takeChange(T& out, const T& base, const T& mine) const override {
    table_.takeChanges(access_(out), sub(base), sub(mine));
  }
  void checkChange(const T& mine, const T& base, std::string_view caption) const override {
    table_.checkChanges(sub(mine), sub(base), caption_.empty() ? caption : caption_);
  }

 private:
  std::function<S&(T&)> access_;
  const PropertyTable<S>& table_;
  std::string caption_;
};

// "[index]" at the start of rest, followed by what comes after it.
bool splitIndex(std::string_view rest, std::size_t& index, std::string_view& after);

template <class T, class I>
class CollectionProperty final : public Property<T> {
 public:
  CollectionProperty(std::string name, std::function<std::vector<I>&(T&)> access,
                     const PropertyTable<I>& table, std::size_t maxItems, const FieldLimit* count)
      : Property<T>(std::move(name)),
        access_(std::move(access)),
        table_(table),
        maxItems_(maxItems),
        count_(count) {}

  const std::vector<I>& items(const T& obj) const { return access_(const_cast<T&>(obj)); }

  void write(const T& obj, ComponentWriter& w, const std::string& prefix) const override {
    w.writeName(prefix + this->name());
    table_.writeCollection(items(obj), w);
  }
  bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions& o) const override {
    if (!rest.empty()) return false;
    table_.readCollection(access_(obj), r, r.readTag(), o, maxItems_);
    return true;
  }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    const auto& v = items(obj);
    out(prefix + this->name(), "<" + std::to_string(v.size()) + " items>");
    for (std::size_t i = 0; i < v.size(); ++i)
      table_.list(v[i], prefix + this->name() + "[" + std::to_string(i) + "].", out);
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    const auto& v = items(obj);
    if (rest.empty()) return "<" + std::to_string(v.size()) + " items>";
    std::size_t i;
    std::string_view after;
    if (!splitIndex(rest, i, after) || i >= v.size() || after.size() < 2 || after[0] != '.') return std::nullopt;
    return table_.getText(v[i], after.substr(1));
  }
  bool setText(T& obj, std::string_view rest, std::string_view value) const override {
    auto& v = access_(obj);
    std::size_t i;
    std::string_view after;
    if (!splitIndex(rest, i, after) || i >= v.size() || after.size() < 2 || after[0] != '.') return false;
    return table_.setText(v[i], after.substr(1), value);
  }
  bool same(const T& a, const T& b) const override {
    const auto& x = items(a);
    const auto& y = items(b);
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [this](const I& i, const I& j) { return table_.same(i, j); });
  }
  void copy(T& to, const T& from) const override { access_(to) = items(from); }
  void checkChange(const T& mine, const T& base, std::string_view caption) const override {
    const auto& x = items(mine);
    const auto& y = items(base);
    if (x.size() != y.size() && x.size() > maxItems_) {
      if (count_) count_->check(static_cast<std::int64_t>(x.size()));
      throw Exception::fromCatalog(mainconsts::Id::err_field_out_of_range, this->name(),
                                   std::to_string(x.size()), "0.." + std::to_string(maxItems_));
    }
    const I blank{};
    for (std::size_t i = 0; i < x.size(); ++i)
      table_.checkChanges(x[i], i < y.size() ? y[i] : blank, caption);
  }

 private:
  std::function<std::vector<I>&(T&)> access_;
  const PropertyTable<I>& table_;
  std::size_t maxItems_;
  const FieldLimit* count_;  // the count the record carries, when it names one
};

// A named block of bytes (tag 0x0A) that an object stores after its
// published properties ("Data", "KEYDATA").
template <class T>
class BlockProperty final : public Property<T> {
 public:
  using Writer = std::function<std::vector<std::uint8_t>(const T&)>;
  using Reader = std::function<void(T&, std::span<const std::uint8_t>)>;
  using Stored = std::function<bool(const T&)>;
  BlockProperty(std::string name, Writer w, Reader r, Stored stored)
      : Property<T>(std::move(name)), writer_(std::move(w)), reader_(std::move(r)), stored_(std::move(stored)) {}

  void write(const T& obj, ComponentWriter& w, const std::string& prefix) const override {
    if (stored_ && !stored_(obj)) return;
    w.writeName(prefix + this->name());
    w.writeBinary(writer_(obj));
  }
  bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions&) const override {
    if (!rest.empty()) return false;
    const auto bytes = r.readBinary(r.readTag());
    reader_(obj, bytes);
    return true;
  }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    out(prefix + this->name(), "<" + std::to_string(writer_(obj).size()) + " bytes>");
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    if (!rest.empty()) return std::nullopt;
    return "<" + std::to_string(writer_(obj).size()) + " bytes>";
  }
  bool setText(T&, std::string_view, std::string_view) const override { return false; }
  bool same(const T& a, const T& b) const override { return writer_(a) == writer_(b); }
  void copy(T& to, const T& from) const override { reader_(to, writer_(from)); }

 private:
  Writer writer_;
  Reader reader_;
  Stored stored_;
};

// A list of "name=value" lines, stored as "<Name>.Strings": tag 0x01, the
// lines as texts, 0x00; written only when not empty. By text, "<Name>.KEY"
// reads or sets one key (an empty value removes the line); keys named as
// secret are masked when listed, and so are passwords inside the others
// (an ODBC data source written as "DSN=shop;PWD=x").
template <class T>
class StringsProperty final : public Property<T> {
 public:
  using Lines = std::vector<std::string>;
  StringsProperty(std::string name, std::function<Lines(const T&)> get, std::function<void(T&, Lines)> set,
                  std::vector<std::string> secretKeys)
      : Property<T>(std::move(name)), get_(std::move(get)), set_(std::move(set)), secret_(std::move(secretKeys)) {}

  void write(const T& obj, ComponentWriter& w, const std::string& prefix) const override {
    // Lines of secret keys are never written into a stream.
    Lines lines = get_(obj);
    std::erase_if(lines, [this](const std::string& l) { return isSecret(l.substr(0, l.find('='))); });
    if (lines.empty()) return;
    w.writeName(prefix + this->name() + ".Strings");
    w.writeTag(ValueTag::List);
    for (const auto& l : lines) w.writeString(l);
    w.writeEnd();
  }
  bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions&) const override {
    if (rest != ".Strings") return false;
    if (r.readTag() != ValueTag::List) raiseReadError();
    Lines lines;
    while (!r.endOfList()) lines.push_back(r.readString(r.readTag()));
    set_(obj, std::move(lines));
    return true;
  }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    const Lines lines = get_(obj);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto eq = lines[i].find('=');
      if (eq == std::string::npos) {
        out(prefix + this->name() + "[" + std::to_string(i) + "]", lines[i]);
        continue;
      }
      const std::string key = lines[i].substr(0, eq);
      const bool secret = isSecret(key);
      out(prefix + this->name() + "." + key,
          secret ? std::string("********")
                 : maskConnectionPasswords(std::string_view(lines[i]).substr(eq + 1)));
    }
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    const Lines lines = get_(obj);
    if (rest.empty()) {
      std::string all;
      for (const auto& l : lines) all += (all.empty() ? "" : "\n") + l;
      return all;
    }
    if (rest.size() < 2 || rest[0] != '.') return std::nullopt;
    const std::string key(rest.substr(1));
    for (const auto& l : lines)
      if (l.size() > key.size() && l.compare(0, key.size(), key) == 0 && l[key.size()] == '=')
        return l.substr(key.size() + 1);
    return std::string();
  }
  bool setText(T& obj, std::string_view rest, std::string_view value) const override {
    Lines lines = get_(obj);
    if (rest.empty()) {
      lines.clear();
      std::size_t start = 0;
      while (start <= value.size()) {
        const auto nl = value.find('\n', start);
        const auto part = value.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!part.empty()) lines.emplace_back(part);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
      }
    } else {
      if (rest.size() < 2 || rest[0] != '.') return false;
      const std::string key(rest.substr(1));
      auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.size() > key.size() && l.compare(0, key.size(), key) == 0 && l[key.size()] == '=';
      });
      if (value.empty()) {
        if (it != lines.end()) lines.erase(it);
      } else if (it != lines.end()) {
        *it = key + "=" + std::string(value);
      } else {
        lines.push_back(key + "=" + std::string(value));
      }
    }
    set_(obj, std::move(lines));
    return true;
  }
  bool same(const T& a, const T& b) const override { return get_(a) == get_(b); }
  void copy(T& to, const T& from) const override { set_(to, get_(from)); }

 private:
  bool isSecret(const std::string& key) const { return std::find(secret_.begin(), secret_.end(), key) != secret_.end(); }
  std::function<Lines(const T&)> get_;
  std::function<void(T&, Lines)> set_;
  std::vector<std::string> secret_;
};

// A secret: read from a stream (older files held it) but never written into
// one; masked when listed (a clerk's password 0 as well, so that a listing
// does not tell which clerks have none). Its owner keeps it elsewhere.
template <class T>
class SecretProperty final : public Property<T> {
 public:
  explicit SecretProperty(std::unique_ptr<Property<T>> inner) : Property<T>(inner->name()), inner_(std::move(inner)) {}
  void write(const T&, ComponentWriter&, const std::string&) const override {}
  bool read(T& obj, ComponentReader& r, std::string_view rest, const ReadOptions& o) const override {
    return inner_->read(obj, r, rest, o);
  }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    inner_->list(obj, prefix, [&out](const std::string& name, const std::string& value) {
      out(name, value.empty() ? value : std::string("********"));
    });
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    return inner_->getText(obj, rest);
  }
  bool setText(T& obj, std::string_view rest, std::string_view value) const override {
    return inner_->setText(obj, rest, value);
  }
  bool same(const T& a, const T& b) const override { return inner_->same(a, b); }
  void copy(T& to, const T& from) const override { inner_->copy(to, from); }

 private:
  std::unique_ptr<Property<T>> inner_;
};

// Reachable by text only; never written to or read from a stream.
template <class T>
class TextOnlyProperty final : public Property<T> {
 public:
  TextOnlyProperty(std::string name, std::function<std::string(const T&)> get,
                   std::function<void(T&, std::string)> set, std::function<void(std::string_view)> check)
      : Property<T>(std::move(name)), get_(std::move(get)), set_(std::move(set)), check_(std::move(check)) {}
  void write(const T&, ComponentWriter&, const std::string&) const override {}
  bool read(T&, ComponentReader&, std::string_view, const ReadOptions&) const override { return false; }
  void list(const T& obj, const std::string& prefix, const TextSink& out) const override {
    out(prefix + this->name(), get_(obj));
  }
  std::optional<std::string> getText(const T& obj, std::string_view rest) const override {
    if (!rest.empty()) return std::nullopt;
    return get_(obj);
  }
  bool setText(T& obj, std::string_view rest, std::string_view value) const override {
    if (!rest.empty()) return false;
    set_(obj, std::string(value));
    return true;
  }
  bool same(const T& a, const T& b) const override { return get_(a) == get_(b); }
  void copy(T& to, const T& from) const override { set_(to, get_(from)); }
  void checkChange(const T& mine, const T& base, std::string_view) const override {
    if (check_ && !same(mine, base)) check_(get_(mine));
  }

 private:
  std::function<std::string(const T&)> get_;
  std::function<void(T&, std::string)> set_;
  std::function<void(std::string_view)> check_;
};

// A stored name that readers accept and step over (with any ".Sub" part),
// such as the display properties a label layout skips. Never written.
template <class T>
class IgnoredProperty final : public Property<T> {
 public:
  using Property<T>::Property;
  void write(const T&, ComponentWriter&, const std::string&) const override {}
  bool read(T&, ComponentReader& r, std::string_view, const ReadOptions&) const override {
    r.skipValue(r.readTag());
    return true;
  }
  void list(const T&, const std::string&, const TextSink&) const override {}
  std::optional<std::string> getText(const T&, std::string_view) const override { return std::nullopt; }
  bool setText(T&, std::string_view, std::string_view) const override { return false; }
  bool same(const T&, const T&) const override { return true; }
  void copy(T&, const T&) const override {}
};

// ---- the table -------------------------------------------------------------

template <class T>
class PropertyTable {
 public:
  template <class V>
  using Getter = std::function<V(const T&)>;
  template <class V>
  using Setter = std::function<void(T&, V)>;

  // Integers of any width, by member (plain or atomic) or by accessors.
  // A range narrower than the member's type (ThreadCount 1..1000) is what
  // setText accepts; a stored value outside it loads as the default.
  template <class M>
  PropertyTable& integer(std::string name, M T::*member, std::optional<std::int64_t> def = std::nullopt,
                          std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt) {
    using V = typename detail::Member<M>::Value;
    static_assert(std::is_integral_v<V>);
    constexpr std::int64_t min = static_cast<std::int64_t>(std::numeric_limits<V>::min());
    constexpr std::int64_t max = (std::is_unsigned_v<V> && sizeof(V) == 8)
                                     ? INT64_MAX
                                     : static_cast<std::int64_t>(std::numeric_limits<V>::max());
    const auto [low, high] = range.value_or(std::pair{min, max});
    return add<ValueProperty<T, IntegerCodec>>(
        std::move(name), IntegerCodec{min, max, std::max(low, min), std::min(high, max)},
        Getter<std::int64_t>(
            [member](const T& o) { return static_cast<std::int64_t>(detail::Member<M>::load(o.*member)); }),
        Setter<std::int64_t>(
            [member](T& o, std::int64_t v) { detail::Member<M>::store(o.*member, static_cast<V>(v)); }),
        def);
  }
  // By accessors: values outside min..max are damage when read, refused
  // when set.
  PropertyTable& integer(std::string name, Getter<std::int64_t> get, Setter<std::int64_t> set,
                          std::optional<std::int64_t> def, std::int64_t min, std::int64_t max) {
    return add<ValueProperty<T, IntegerCodec>>(std::move(name), IntegerCodec{min, max, min, max}, std::move(get),
                                               std::move(set), def);
  }

  template <class M>
  PropertyTable& boolean(std::string name, M T::*member, std::optional<bool> def = std::nullopt) {
    return boolean(
        std::move(name), [member](const T& o) { return static_cast<bool>(detail::Member<M>::load(o.*member)); },
        [member](T& o, bool v) { detail::Member<M>::store(o.*member, v); }, def);
  }
  PropertyTable& boolean(std::string name, Getter<bool> get, Setter<bool> set, std::optional<bool> def) {
    return add<ValueProperty<T, BooleanCodec>>(std::move(name), BooleanCodec{}, std::move(get), std::move(set), def);
  }

  PropertyTable& text(std::string name, std::string T::*member, std::string initial = {}) {
    return text(
        std::move(name), [member](const T& o) { return o.*member; },
        [member](T& o, std::string v) { o.*member = std::move(v); }, std::move(initial));
  }
  PropertyTable& text(std::string name, Getter<std::string> get, Setter<std::string> set, std::string initial = {}) {
    return add<ValueProperty<T, TextCodec>>(std::move(name), TextCodec{false}, std::move(get), std::move(set),
                                            std::optional<std::string>(std::move(initial)));
  }
  // A text a record carries as a short text: a save refuses it beyond the
  // limit (checkChanges).
  PropertyTable& text(std::string name, std::string T::*member, const TextLimit& limit) {
    return add<ValueProperty<T, TextCodec>>(
        std::move(name), TextCodec{false, &limit},
        Getter<std::string>([member](const T& o) { return o.*member; }),
        Setter<std::string>([member](T& o, std::string v) { o.*member = std::move(v); }),
        std::optional<std::string>(std::string()));
  }
  // Tag 0x14 texts (label layouts).
  PropertyTable& utf8Text(std::string name, std::string T::*member, std::string initial = {}) {
    return add<ValueProperty<T, TextCodec>>(
        std::move(name), TextCodec{true}, Getter<std::string>([member](const T& o) { return o.*member; }),
        Setter<std::string>([member](T& o, std::string v) { o.*member = std::move(v); }),
        std::optional<std::string>(std::move(initial)));
  }

  // Always written, empty or not (label texts whose initial value differs
  // per object).
  PropertyTable& utf8Text(std::string name, Getter<std::string> get, Setter<std::string> set) {
    return add<ValueProperty<T, TextCodec>>(std::move(name), TextCodec{true}, std::move(get), std::move(set),
                                            std::nullopt);
  }

  template <class M>
  PropertyTable& character(std::string name, M T::*member, std::optional<char> def = std::nullopt) {
    return add<ValueProperty<T, CharCodec>>(
        std::move(name), CharCodec{}, Getter<char>([member](const T& o) { return detail::Member<M>::load(o.*member); }),
        Setter<char>([member](T& o, char v) { detail::Member<M>::store(o.*member, v); }), def);
  }

  // Enumerations stored as identifiers; names[i] is the name of ordinal i.
  template <class M>
  PropertyTable& enumeration(std::string name, M T::*member, std::span<const std::string_view> names,
                              std::optional<int> def = std::nullopt) {
    using E = typename detail::Member<M>::Value;
    return add<ValueProperty<T, EnumCodec>>(
        std::move(name), EnumCodec{names},
        Getter<int>([member](const T& o) { return static_cast<int>(detail::Member<M>::load(o.*member)); }),
        Setter<int>([member](T& o, int v) { detail::Member<M>::store(o.*member, static_cast<E>(v)); }), def);
  }

  PropertyTable& enumeration(std::string name, Getter<int> get, Setter<int> set,
                              std::span<const std::string_view> names, std::optional<int> def = std::nullopt) {
    return add<ValueProperty<T, EnumCodec>>(std::move(name), EnumCodec{names}, std::move(get), std::move(set), def);
  }

  // Sets (tag 0x0B) over a bit mask: bit i stands for names[i].
  PropertyTable& set(std::string name, Getter<std::uint32_t> get, Setter<std::uint32_t> set,
                      std::span<const std::string_view> names, std::optional<std::uint32_t> def = std::nullopt) {
    return add<ValueProperty<T, SetCodec>>(std::move(name), SetCodec{names}, std::move(get), std::move(set), def);
  }
  PropertyTable& set(std::string name, std::uint32_t T::*member, std::span<const std::string_view> names,
                      std::optional<std::uint32_t> def = std::nullopt) {
    return add<ValueProperty<T, SetCodec>>(
        std::move(name), SetCodec{names}, Getter<std::uint32_t>([member](const T& o) { return o.*member; }),
        Setter<std::uint32_t>([member](T& o, std::uint32_t v) { o.*member = v; }), def);
  }

  // Currency (ten-thousandths) and floating-point values: stored when not zero.
  PropertyTable& currency(std::string name, std::int64_t T::*member) {
    return add<ValueProperty<T, CurrencyCodec>>(
        std::move(name), CurrencyCodec{}, Getter<std::int64_t>([member](const T& o) { return o.*member; }),
        Setter<std::int64_t>([member](T& o, std::int64_t v) { o.*member = v; }), std::optional<std::int64_t>(0));
  }
  PropertyTable& floating(std::string name, double T::*member) {
    return add<ValueProperty<T, FloatCodec>>(
        std::move(name), FloatCodec{}, Getter<double>([member](const T& o) { return o.*member; }),
        Setter<double>([member](T& o, double v) { o.*member = v; }), std::optional<double>(0.0));
  }

  // A sub-object that is not a component: its properties are stored in its
  // place under "Name.Property".
  template <class S>
  PropertyTable& object(std::string name, S T::*member, const PropertyTable<S>& table) {
    return add<ObjectProperty<T, S>>(std::move(name), std::function<S&(T&)>([member](T& o) -> S& { return o.*member; }),
                                     table);
  }
  // `caption` names the object in a refusal of one of its values ("店名03").
  template <class S>
  PropertyTable& object(std::string name, std::function<S&(T&)> access, const PropertyTable<S>& table,
                        std::string caption = {}) {
    return add<ObjectProperty<T, S>>(std::move(name), std::move(access), table, std::move(caption));
  }

  // maxItems bounds what a damaged or hostile stream can make a reader
  // allocate: a few stream bytes make one item. A list longer than that is
  // never saved; `count` names the field that refuses it.
  template <class I>
  PropertyTable& collection(std::string name, std::vector<I> T::*member, const PropertyTable<I>& table,
                            std::size_t maxItems = kDefaultMaxItems, const FieldLimit* count = nullptr) {
    return add<CollectionProperty<T, I>>(
        std::move(name),
        std::function<std::vector<I>&(T&)>([member](T& o) -> std::vector<I>& { return o.*member; }), table,
        maxItems, count);
  }

  PropertyTable& strings(std::string name, std::function<std::vector<std::string>(const T&)> get,
                          std::function<void(T&, std::vector<std::string>)> set,
                          std::vector<std::string> secretKeys = {}) {
    return add<StringsProperty<T>>(std::move(name), std::move(get), std::move(set), std::move(secretKeys));
  }

  PropertyTable& ignored(std::string name) { return add<IgnoredProperty<T>>(std::move(name)); }

  // Makes the property declared last a secret (SecretProperty).
  PropertyTable& secret() {
    props_.back() = std::make_unique<SecretProperty<T>>(std::move(props_.back()));
    return *this;
  }

  PropertyTable& block(std::string name, typename BlockProperty<T>::Writer w, typename BlockProperty<T>::Reader r,
                        typename BlockProperty<T>::Stored stored = {}) {
    return add<BlockProperty<T>>(std::move(name), std::move(w), std::move(r), std::move(stored));
  }

  // `check` raises for a value a save must refuse (checkChanges).
  PropertyTable& textOnly(std::string name, std::function<std::string(const T&)> get,
                          std::function<void(T&, std::string)> set,
                          std::function<void(std::string_view)> check = {}) {
    return add<TextOnlyProperty<T>>(std::move(name), std::move(get), std::move(set), std::move(check));
  }

  // ---- use -----------------------------------------------------------------

  const std::vector<std::unique_ptr<Property<T>>>& properties() const { return props_; }

  // The stored properties of obj in declaration order, names prefixed.
  void write(const T& obj, ComponentWriter& w, const std::string& prefix = {}) const {
    for (const auto& p : props_) p->write(obj, w, prefix);
  }

  // Reads the value of the property stored under `name` (relative to this
  // table). False when no property of that name exists (nothing consumed).
  bool readNamed(T& obj, std::string_view name, ComponentReader& r, const ReadOptions& o) const {
    // Property names hold no dot: the part before the first one finds it.
    const std::string_view head = name.substr(0, name.find('.'));
    const auto it = byName_.find(head);
    return it != byName_.end() && props_[it->second]->read(obj, r, name.substr(head.size()), o);
  }

  // Property list up to its 0 byte.
  void readBody(T& obj, ComponentReader& r, const ReadOptions& o) const {
    for (;;) {
      const std::string name = r.readName();
      if (name.empty()) return;
      if (readNamed(obj, name, r, o)) continue;
      if (!o.skipUnknown) raiseReadError();
      r.skipValue(r.readTag());
    }
  }

  // Tag 0x0E, then per item 0x01, its properties, 0x00; then 0x00.
  void writeCollection(const std::vector<T>& items, ComponentWriter& w) const {
    w.writeTag(ValueTag::Collection);
    for (const auto& item : items) {
      w.writeTag(ValueTag::List);
      write(item, w);
      w.writeEnd();
    }
    w.writeEnd();
  }
  // The collection is emptied first; an item is kept as far as it was read
  // when the stream breaks inside it.
  void readCollection(std::vector<T>& items, ComponentReader& r, ValueTag tag, const ReadOptions& o,
                      std::size_t maxItems = kDefaultMaxItems) const {
    if (tag != ValueTag::Collection) raiseReadError();
    items.clear();
    while (!r.endOfList()) {
      if (items.size() >= maxItems) raiseReadError();
      ValueTag t = r.readTag();
      if (t != ValueTag::List) {
        r.readInteger(t);  // an item's optional order value
        if (r.readTag() != ValueTag::List) raiseReadError();
      }
      items.emplace_back();
      readBody(items.back(), r, o);
    }
  }

  void list(const T& obj, const std::string& prefix, const TextSink& out) const {
    for (const auto& p : props_) p->list(obj, prefix, out);
  }
  std::optional<std::string> getText(const T& obj, std::string_view path) const {
    for (const auto& p : props_) {
      std::string_view rest;
      if (!matches(*p, path, rest, true)) continue;
      if (auto v = p->getText(obj, rest)) return v;
    }
    return std::nullopt;
  }
  // setText for a value a person typed: a value the property cannot take
  // raises err_settings_value_refused with the whole path ("LFMT: 256 is
  // outside 0..255").
  bool setTextOrRaise(T& obj, std::string_view path, std::string_view value) const {
    try {
      return setText(obj, path, value);
    } catch (const EValueRefused& e) {
      throw Exception::fromCatalog(mainconsts::Id::err_settings_value_refused, std::string(path), e.value, e.allowed);
    }
  }
  // False when the path names no settable property; a bad value text raises
  // EValueRefused.
  bool setText(T& obj, std::string_view path, std::string_view value) const {
    for (const auto& p : props_) {
      std::string_view rest;
      if (!matches(*p, path, rest, true)) continue;
      if (p->setText(obj, rest, value)) return true;
    }
    return false;
  }

  // Every property equal / copied (objects that cannot be copied whole).
  bool same(const T& a, const T& b) const {
    return std::all_of(props_.begin(), props_.end(), [&](const auto& p) { return p->same(a, b); });
  }
  void assign(T& to, const T& from) const {
    for (const auto& p : props_) p->copy(to, from);
  }
  // Into `out` (a fresh load of the file) every property in which `mine`
  // differs from `base` (what was loaded before `mine` was changed).
  void takeChanges(T& out, const T& base, const T& mine) const {
    for (const auto& p : props_) p->takeChange(out, base, mine);
  }
  // Raises the refusal of the first value in which `mine` differs from
  // `base` and that its record cannot carry (Property::checkChange); values
  // left as they were pass, so an old text never blocks another change.
  void checkChanges(const T& mine, const T& base, std::string_view caption = {}) const {
    for (const auto& p : props_) p->checkChange(mine, base, caption);
  }

 private:
  template <class P, class... A>
  PropertyTable& add(A&&... args) {
    props_.push_back(std::make_unique<P>(std::forward<A>(args)...));
    byName_.emplace(props_.back()->name(), props_.size() - 1);
    return *this;
  }
  static bool matches(const Property<T>& p, std::string_view name, std::string_view& rest, bool allowIndex = false) {
    const std::string& pn = p.name();
    if (name.size() < pn.size() || name.compare(0, pn.size(), pn) != 0) return false;
    rest = name.substr(pn.size());
    return rest.empty() || rest[0] == '.' || (allowIndex && rest[0] == '[');
  }

  std::vector<std::unique_ptr<Property<T>>> props_;
  std::map<std::string, std::size_t, std::less<>> byName_;
};

// ---- whole components ------------------------------------------------------

// "TPF0", class name, object name (empty), properties, 0, no children, 0.
template <class T>
void writeComponent(ComponentWriter& w, std::string_view className, const PropertyTable<T>& table, const T& obj) {
  w.writeSignature();
  w.writeName(className);
  w.writeName("");
  table.write(obj, w);
  w.writeEnd();
  w.writeEnd();
}

// Reads into obj; values read before a damage stay, and the read error is
// raised. A stream of another class (mac.dat copied over config.dat) is
// damaged for this one: nothing is read from it.
template <class T>
void readComponent(ComponentReader& r, std::string_view className, const PropertyTable<T>& table, T& obj,
                   const ReadOptions& o = {}) {
  r.readSignature();
  if (r.readName() != className) raiseReadError();
  r.readName();
  table.readBody(obj, r, o);
}

}  // namespace steelyard::store

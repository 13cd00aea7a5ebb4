#include "core/store/property_table.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <strings.h>

#include "core/i18n/error.h"

namespace steelyard::store {

namespace {

// What a password is shown as, in every kind of connection text.
constexpr std::string_view kPasswordMask = "********";

[[noreturn]] void raiseConvertError(std::string_view text) {
  throw Exception::fromCatalog(mainconsts::Id::sys_convert_error, std::string(text));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::int64_t parseIntegerText(std::string_view text, std::int64_t min, std::int64_t max) {
  const std::string_view t = trim(text);
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size() || v < min || v > max) raiseConvertError(text);
  return v;
}

bool parseBooleanText(std::string_view text) {
  const std::string_view t = trim(text);
  if (equalsNoCase(t, "true") || t == "1") return true;
  if (equalsNoCase(t, "false") || t == "0") return false;
  raiseConvertError(text);
}

int findName(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (equalsNoCase(names[i], name)) return static_cast<int>(i);
  return -1;
}

std::string formatCurrency(std::int64_t v) {
  const bool neg = v < 0;
  const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", static_cast<unsigned long long>(a / 10000),
                static_cast<unsigned long long>(a % 10000));
  return buf;
}

std::int64_t parseCurrencyText(std::string_view text) {
  std::string_view t = trim(text);
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  const auto dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if ((whole.empty() && frac.empty()) || frac.size() > 4) raiseConvertError(text);
  std::int64_t w = 0;
  if (!whole.empty()) w = parseIntegerText(whole, 0, INT64_MAX / 10000 - 1);
  std::int64_t f = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    f *= 10;
    if (i < frac.size()) {
      if (frac[i] < '0' || frac[i] > '9') raiseConvertError(text);
      f += frac[i] - '0';
    }
  }
  const std::int64_t v = w * 10000 + f;
  return neg ? -v : v;
}

std::string formatDouble(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

double parseDoubleText(std::string_view text) {
  const std::string t(trim(text));
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size()) raiseConvertError(text);
  return v;
}

bool splitIndex(std::string_view rest, std::size_t& index, std::string_view& after) {
  if (rest.size() < 3 || rest[0] != '[') return false;
  const auto close = rest.find(']');
  if (close == std::string_view::npos) return false;
  const auto digits = rest.substr(1, close - 1);
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return false;
  after = rest.substr(close + 1);
  return true;
}

char CharCodec::fromText(std::string_view s) const {
  if (s.size() != 1) raiseConvertError(s);
  return s[0];
}

int EnumCodec::fromText(std::string_view s) const {
  const int i = findName(names, trim(s));
  if (i >= 0) return i;
  // The ordinal is accepted too.
  return static_cast<int>(parseIntegerText(s, 0, static_cast<std::int64_t>(names.size()) - 1));
}

std::string EnumCodec::allowed() const {
  if (names.empty()) return "none";
  return std::string(names.front()) + ".." + std::string(names.back()) + " (0.." +
         std::to_string(names.size() - 1) + ")";
}

std::string SetCodec::allowed() const {
  std::string out = "sets of";
  for (const auto& n : names) out += " " + std::string(n);
  return out;
}

void SetCodec::write(ComponentWriter& w, Value v) const {
  std::vector<std::string_view> on;
  for (std::size_t i = 0; i < names.size() && i < 32; ++i)
    if (v & (1u << i)) on.push_back(names[i]);
  w.writeSet(on);
}

SetCodec::Value SetCodec::read(ComponentReader& r, ValueTag t) const {
  Value v = 0;
  for (const auto& n : r.readSet(t)) {
    const int i = findName(names, n);
    if (i < 0 || i >= 32) raiseReadError();
    v |= 1u << i;
  }
  return v;
}

std::string SetCodec::toText(Value v) const {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size() && i < 32; ++i)
    if (v & (1u << i)) {
      if (out.size() > 1) out += ",";
      out += names[i];
    }
  return out + "]";
}

SetCodec::Value SetCodec::fromText(std::string_view s) const {
  std::string_view t = trim(s);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  Value v = 0;
  while (!t.empty()) {
    const auto comma = t.find(',');
    const auto part = trim(t.substr(0, comma));
    if (!part.empty()) {
      const int i = findName(names, part);
      if (i < 0 || i >= 32) raiseConvertError(s);
      v |= 1u << i;
    }
    if (comma == std::string_view::npos) break;
    t.remove_prefix(comma + 1);
  }
  return v;
}

std::string maskConnectionPasswords(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One attribute: a key, '=', a value up to ';' or a braced value ("}}" is a brace).
    const std::size_t eq = text.find('=', pos);
    const std::size_t semi = text.find(';', pos);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      const std::size_t end = semi == std::string_view::npos ? text.size() : semi + 1;
      out += text.substr(pos, end - pos);
      pos = end;
      continue;
    }
    std::size_t end = eq + 1;
    while (end < text.size() && text[end] == ' ') ++end;
    if (end < text.size() && text[end] == '{') {
      for (++end; end < text.size(); ++end) {
        if (text[end] != '}') continue;
        if (end + 1 < text.size() && text[end + 1] == '}') {
          ++end;
          continue;
        }
        ++end;
        break;
      }
    }
    end = std::min(text.find(';', end), text.size());
    std::string key(text.substr(pos, eq - pos));
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    const bool password = strcasecmp(key.c_str(), "PWD") == 0 || strcasecmp(key.c_str(), "PASSWORD") == 0;
    out += text.substr(pos, eq + 1 - pos);
    out += password ? kPasswordMask : text.substr(eq + 1, end - eq - 1);
    pos = end;
  }
  return out;
}

std::string maskUrlPassword(std::string_view text) {
  std::string out(text);
  // The user information of a URL: "scheme://user:password@host".
  if (const auto scheme = out.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t hostEnd = std::min(out.find_first_of("/?", start), out.size());
    const std::size_t at = out.rfind('@', hostEnd);
    if (at != std::string::npos && at >= start) {
      const std::size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, kPasswordMask);
    }
  }
  // "password=x", "password = 'x y'", "?password=x&...".
  constexpr std::string_view kKey = "password";
  for (std::size_t pos = 0; pos + kKey.size() <= out.size();) {
    if (strncasecmp(out.c_str() + pos, kKey.data(), kKey.size()) != 0) {
      ++pos;
      continue;
    }
    std::size_t v = pos + kKey.size();
    while (v < out.size() && out[v] == ' ') ++v;
    if (v >= out.size() || out[v] != '=') {
      pos = v;
      continue;
    }
    ++v;
    while (v < out.size() && out[v] == ' ') ++v;
    std::size_t e = v;
    if (e < out.size() && out[e] == '\'') {
      for (++e; e < out.size() && out[e] != '\''; ++e)
        if (out[e] == '\\') ++e;
      e = std::min(e + 1, out.size());
    } else {
      e = std::min(out.find_first_of(" &", v), out.size());
    }
    out.replace(v, e - v, kPasswordMask);
    pos = v + kPasswordMask.size();
  }
  return out;
}

}  // namespace steelyard::store

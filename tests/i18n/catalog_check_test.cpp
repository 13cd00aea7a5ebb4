// Checks over the whole message catalog: every default text must be usable
// as it stands (valid UTF-8, well-formed placeholders) and every identifier
// must be reachable by the names translations use.
#include <cctype>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/i18n/error.h"
#include "core/i18n/mainconsts.h"

namespace steelyard {
namespace {

using mainconsts::Id;

constexpr size_t kCount = static_cast<size_t>(Id::Count_);

Id idAt(size_t i) { return static_cast<Id>(i); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The conversions of a printf text in order ("xdx" for "%.2x %d %.2x"), or
// nullopt when a placeholder is malformed. Accepted: %[-+ #0]*[width][.prec]
// followed by one of d i u x X s c f, and %% for a literal percent sign.
std::optional<std::string> conversions(std::string_view text) {
  std::string result;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    ++i;
    if (i < text.size() && text[i] == '%') continue;
    while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && isDigit(text[i])) ++i;
    }
    if (i >= text.size() || std::string_view("diuxXscf").find(text[i]) == std::string_view::npos)
      return std::nullopt;
    result += text[i];
  }
  return result;
}

// Captions that carry a bare percent sign and are only ever shown, never
// formatted. Each must really fail the parser, so the list cannot go stale.
const std::unordered_set<std::string_view> kPlainCaptions = {"str_displaylabel_mmxdiscrat"};

TEST(CatalogCheck, HelpersAcceptAndRejectWhatTheyShould) {
  struct Case {
    std::string_view text;
    bool utf8;
    std::optional<std::string> conv;
  };
  const Case cases[] = {
      {"读文件 (%.2x) 的记录 (%d)", true, "xd"},
      {"100%% %-5s|%+08.3f|%#X|%c|%i|%u", true, "sfXciu"},
      {"plain", true, ""},
      {"dangling %", true, std::nullopt},
      {"length modifier %ld", true, std::nullopt},
      {"unknown %q", true, std::nullopt},
      {"bad \xFF byte", false, ""},
      {"overlong \xC0\xAF", false, ""},
      {"surrogate \xED\xA0\x80", false, ""},
      {"cut \xE4\xB8", false, ""},
      {"beyond \xF4\x90\x80\x80", false, ""},
      {"emoji \xF0\x9F\x98\x80", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.utf8) << c.text;
    EXPECT_EQ(conversions(c.text), c.conv) << c.text;
  }
}

TEST(CatalogCheck, EveryDefaultTextIsValidUtf8WithWellFormedPlaceholders) {
  ASSERT_GT(kCount, 150u);
  for (size_t i = 0; i < kCount; ++i) {
    const auto name = mainconsts::name(idAt(i));
    const auto text = mainconsts::defaultText(idAt(i));
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_TRUE(isValidUtf8(text)) << name;
    if (kPlainCaptions.contains(name))
      EXPECT_FALSE(conversions(text)) << name << " no longer needs its exemption";
    else
      EXPECT_TRUE(conversions(text)) << name << ": " << text;
  }
}

TEST(CatalogCheck, EveryIdentifierIsUniqueAndRoundTripsThroughFind) {
  // Translation files match identifiers without regard to case, so two names
  // may not differ in case alone.
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < kCount; ++i) {
    const Id id = idAt(i);
    const auto name = mainconsts::name(id);
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert(folded).second) << "duplicate " << name;
    EXPECT_EQ(folded.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << name;
    EXPECT_EQ(mainconsts::find(name), id) << name;
    EXPECT_EQ(mainconsts::find(mainconsts::qualifiedName(id)), id) << name;
  }
}

// Texts raised with arguments: their placeholders must match what the
// raising code passes, or the message falls apart at run time.
TEST(CatalogCheck, ArgumentTextsHaveTheirExpectedPlaceholders) {
  const std::pair<Id, std::string> cases[] = {
      {Id::err_read_record, "xdx"},          {Id::err_write_record_norecno, "xx"},
      {Id::err_delete_record, "xdx"},        {Id::err_write_file, "xx"},
      {Id::err_delete_file, "xx"},           {Id::err_recordcount_file, "xx"},
      {Id::err_mergewrite_file, "xx"},       {Id::err_unkown_param_type, "d"},
      {Id::sys_codepage_unknown, "s"},       {Id::sys_codepage_error, "ssd"},
      {Id::sys_codepage_read_error, "sd"},
      {Id::err_message_network_connect_fail, ""}, {Id::str_message_function_executed, ""},
  };
  for (const auto& [id, expected] : cases)
    EXPECT_EQ(conversions(mainconsts::defaultText(id)), expected) << mainconsts::name(id);
  EXPECT_EQ(Exception::formatCatalog(Id::err_unkown_param_type, 7), "未知的SPEC参数类型: 7");
}

}  // namespace
}  // namespace steelyard

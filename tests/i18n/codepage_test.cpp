#include "core/i18n/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/i18n/error.h"

namespace steelyard::i18n {
namespace {

using mainconsts::Id;

// The system code page is process-wide: every test starts and ends on the
// locale's default.
class CodePage : public ::testing::Test {
 protected:
  void SetUp() override { setSystemCodePage(""); }
  void TearDown() override { setSystemCodePage(""); }
};

// Reading into UTF-8 names only the code page the input was read as.
std::string conversionError(std::string_view from, std::string_view to, int offset) {
  if (to == "UTF-8") return Exception::formatCatalog(Id::sys_codepage_read_error, std::string(from), offset);
  return Exception::formatCatalog(Id::sys_codepage_error, std::string(from), std::string(to), offset);
}

TEST_F(CodePage, RoundTripsThroughTheSystemCodePage) {
  struct Case {
    const char* codePage;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"GBK", "中文", "\xD6\xD0\xCE\xC4"},
      {"CP936", "中文", "\xD6\xD0\xCE\xC4"},
      {"GBK", "A1 中;文", "A1 \xD6\xD0;\xCE\xC4"},
      {"GBK", "", ""},
      {"UTF-8", "中文", "中文"},
      {"ISO-8859-1", "café", "caf\xE9"},
  };
  for (const auto& c : cases) {
    setSystemCodePage(c.codePage);
    EXPECT_EQ(systemCodePage(), c.codePage);
    EXPECT_EQ(toSystem(c.utf8), c.bytes) << c.codePage << " " << c.utf8;
    EXPECT_EQ(fromSystem(c.bytes), c.utf8) << c.codePage << " " << c.utf8;
  }
}

// Each bad input fails in strict mode at the offending byte, and in lossy mode
// becomes one replacement character per bad character.
TEST_F(CodePage, BadInputFailsStrictlyAndIsReplacedInLossyMode) {
  struct Case {
    const char* codePage;
    bool toSystemDirection;
    std::string input;
    int offset;
    std::string lossy;
  };
  const Case cases[] = {
      {"GBK", true, "a\xFF" "b", 1, "a?b"},                       // not UTF-8
      {"GBK", true, "ab\xF0\x9F\x98\x80" "c", 2, "ab?c"},         // no such character in GBK
      {"UTF-8", true, "x\xED\xA0\x80", 1, "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate bytes
      {"GBK", false, "ab\xD6", 2, "ab\xEF\xBF\xBD"},              // cut at the end
      {"GBK", false, "\xD6\xD0\xFF\xCE\xC4", 2, "中\xEF\xBF\xBD文"},  // byte that starts nothing
      {"UTF-8", false, "ok\xC0\xAF", 2, "ok\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
  };
  for (const auto& c : cases) {
    setSystemCodePage(c.codePage);
    const std::string from = c.toSystemDirection ? "UTF-8" : c.codePage;
    const std::string to = c.toSystemDirection ? c.codePage : "UTF-8";
    const auto convertIt = [&](Conversion mode) {
      return c.toSystemDirection ? toSystem(c.input, mode) : fromSystem(c.input, mode);
    };
    try {
      convertIt(Conversion::Strict);
      ADD_FAILURE() << "no error for " << c.codePage << " case " << c.offset;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), conversionError(from, to, c.offset));
    }
    EXPECT_EQ(convertIt(Conversion::Lossy), c.lossy) << from << " -> " << to;
  }
}

TEST_F(CodePage, LongTextsConvertWholeAndReportFarOffsets) {
  std::string utf8, gbk;
  for (int i = 0; i < 100000; ++i) {
    utf8 += "中文abc";
    gbk += "\xD6\xD0\xCE\xC4" "abc";
  }
  setSystemCodePage("GBK");
  EXPECT_EQ(toSystem(utf8), gbk);
  EXPECT_EQ(fromSystem(gbk), utf8);

  const std::string bad = utf8 + "\xFF";
  try {
    toSystem(bad);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), conversionError("UTF-8", "GBK", static_cast<int>(utf8.size())));
  }
  EXPECT_EQ(toSystem(bad, Conversion::Lossy), gbk + "?");
}

TEST_F(CodePage, UnknownCodePagesAreRefusedAndTheSettingStays) {
  setSystemCodePage("GBK");
  // UTF-16 converts, but the station's files are split on ASCII bytes.
  for (const char* name : {"NO-SUCH-CODEPAGE", "GBK//IGNORE", "UTF-8//TRANSLIT", "UTF-16", "EBCDIC-US"}) {
    EXPECT_FALSE(isKnownCodePage(name)) << name;
    try {
      setSystemCodePage(name);
      ADD_FAILURE() << "accepted " << name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), Exception::formatCatalog(Id::sys_codepage_unknown, std::string(name)));
    }
    EXPECT_EQ(systemCodePage(), "GBK");
  }
  EXPECT_THROW(convert("x", "UTF-8", "NO-SUCH-CODEPAGE"), Exception);
  EXPECT_THROW(convert("x", "NO-SUCH-CODEPAGE", "UTF-8"), Exception);
}

TEST_F(CodePage, DefaultIsTheLocaleCodePage) {
  const std::string def = localeCodePage();
  EXPECT_TRUE(isKnownCodePage(def)) << def;
  EXPECT_EQ(systemCodePage(), def);
  setSystemCodePage("GBK");
  EXPECT_EQ(systemCodePage(), "GBK");
  setSystemCodePage("");
  EXPECT_EQ(systemCodePage(), def);
}

// Threads converting at once with different code pages each get their own
// results (each thread has its own iconv descriptors).
TEST_F(CodePage, ConcurrentConversionsDoNotMix) {
  struct Case {
    const char* codePage;
    std::string utf8;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"GBK", "中文", "\xD6\xD0\xCE\xC4"},
      {"UTF-16LE", "中", "\x2D\x4E"},
      {"ISO-8859-1", "é", "\xE9"},
      {"GB18030", "中文", "\xD6\xD0\xCE\xC4"},
  };
  std::vector<int> failures(cases.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < cases.size(); ++t) {
    threads.emplace_back([&, t] {
      const auto& c = cases[t];
      for (int i = 0; i < 2000; ++i) {
        if (convert(c.utf8, "UTF-8", c.codePage) != c.bytes) ++failures[t];
        if (convert(c.bytes, c.codePage, "UTF-8") != c.utf8) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < cases.size(); ++t) EXPECT_EQ(failures[t], 0) << cases[t].codePage;
}

}  // namespace
}  // namespace steelyard::i18n

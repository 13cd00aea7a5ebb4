// The PO reader, the language manager and the shipped language files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/i18n/error.h"
#include "core/i18n/language_manager.h"
#include "core/i18n/mainconsts.h"
#include "core/i18n/po_file.h"

namespace steelyard::i18n {
namespace {

namespace fs = std::filesystem;
using mainconsts::Id;

// The shipped language files, found from the source folder the build passes in as
// STEELYARD_SOURCE_DIR; only the shipped-languages test reads them.
const fs::path kShipped = fs::path(STEELYARD_SOURCE_DIR) / "Languages";

// The conversion letters of a printf text in order ("xdx" for "%.2x %d %.2x").
std::string conversions(std::string_view text) {
  // Looser than a full placeholder check: the flag, width and precision characters are skipped,
  // and whatever character follows is taken as the letter without checking it, so "%.2x %d %.2x"
  // gives "xdx".
  std::string letters;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // The pre-increment steps past the '%', so "%%" is skipped as a literal percent sign and adds
    // no letter.
    if (++i < text.size() && text[i] == '%') continue;
    while (i < text.size() && std::string_view("-+ #0123456789.").find(text[i]) != std::string_view::npos) ++i;
    // A '%' at the very end, or one followed only by flags and digits, adds nothing.
    if (i < text.size()) letters += text[i];
  }
  return letters;
}

TEST(POFile, FindsByIdentifierInLowerCaseThenBySourceText) {
  // One header entry with an empty msgid, then entries by reference, by msgctxt, with a msgstr
  // split over two lines, one marked fuzzy, and one with escapes.
  const TPOFile po = TPOFile::parse(R"(msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

#: tfrm_config.btn_ok.caption
msgid "确定"
msgstr "OK"

#: mainconsts.str_a
msgctxt "mainconsts.str_a"
msgid "记录号"
msgstr "Record"

#: mainconsts.str_b
msgctxt "mainconsts.str_b"
msgid "记录号"
msgstr ""
"Record "
"no."

#, fuzzy
msgid "取消"
msgstr "Cancel"

msgid "两行"
msgstr "two\n\"lines\""
)");
  // The identifier is matched without regard to case, so the upper-case key finds the entry whose
  // reference is lower-case; the source text "x" plays no part.
  EXPECT_EQ(po.translate("TFRM_CONFIG.BTN_OK.CAPTION", "x"), "OK");
  // The split msgstr is joined as "Record " + "no.".
  EXPECT_EQ(po.translate("mainconsts.str_b", "记录号"), "Record no.");
  // With no entry for the identifier, the msgid "确定" is matched instead.
  EXPECT_EQ(po.translate("unknown.id", "确定"), "OK");  // by source text
  EXPECT_EQ(po.translate("", "取消"), "");             // fuzzy: not a translation
  // The escapes \n and \" in the msgstr are decoded.
  EXPECT_EQ(po.translate("", "两行"), "two\n\"lines\"");
  // A string that runs onto a second line makes the parse throw.
  EXPECT_THROW(TPOFile::parse("msgid \"a\"\nmsgstr \"b\nbroken\"\n"), Exception);
}

// Each test gets a randomly named folder under the temp folder with a Languages folder inside it.
// The destructor clears the translations, because they outlive a manager, and then removes the
// folder.
class LanguageManagerTest : public ::testing::Test {
 protected:
  LanguageManagerTest()
      : root_(fs::temp_directory_path() / ("sy-lang-" + std::to_string(std::random_device{}()))),
        languages_(root_ / "Languages") {
    fs::create_directories(languages_);
  }
  ~LanguageManagerTest() override {
    mainconsts::clearTranslations();
    fs::remove_all(root_);
  }
  void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  // The first folder given is never created, so every language file comes from languages_.
  LanguageManager manager() { return LanguageManager({root_ / "empty", languages_}, root_ / "settings"); }

  fs::path root_, languages_;
};

TEST_F(LanguageManagerTest, ChoiceIsKeptAndTranslatesCatalogAndWindowTexts) {
  // The ini uses CRLF line endings, and zh has a description but no file entry.
  write(languages_ / "Language.ini",
        "[Language Description]\r\nzh=中文\r\nen=English\r\n[Language File]\r\nen=en.po\r\n");
  write(languages_ / "en.po",
        "#: mainconsts.str_message_function_executed\nmsgid \"功能执行完成.\"\nmsgstr \"Done.\"\n\n"
        "#: tfrm_config.btn_ok.caption\nmsgid \"确定\"\nmsgstr \"OK\"\n");
  auto m = manager();
  // Nothing has been written yet, so the default passed in comes back.
  EXPECT_EQ(m.ReadCurrentLanguage("zh"), "zh");  // no choice yet: the default
  ASSERT_EQ(m.ListLanguages().size(), 2u);
  EXPECT_EQ(m.ListLanguages()[1].description, "English");
  // A description is matched without regard to case, "english" giving "en". An unknown one throws.
  EXPECT_EQ(m.findLanguage("english"), "en");
  EXPECT_THROW(m.findLanguage("Klingon"), Exception);

  m.WriteCurrentLanguage("en");
  EXPECT_EQ(m.ReadCurrentLanguage("zh"), "en");
  // The stored choice "en" wins over the "zh" passed in, so en.po's texts take effect.
  m.SetupLanguage("zh");
  EXPECT_EQ(mainconsts::text(Id::str_message_function_executed), "Done.");
  EXPECT_EQ(mainconsts::text(Id::err_message_network_connect_fail), "网络连接失败!");  // untranslated stays
  // Window text keys are joined with dots and upper-cased, which en.po's lower-case reference
  // still matches because lookup ignores case.
  EXPECT_EQ(LanguageManager::windowTextKey("Tfrm_Config", "btn_OK", "Caption"), "TFRM_CONFIG.BTN_OK.CAPTION");
  EXPECT_EQ(m.translateWindowText("Tfrm_Config", "btn_OK", "Caption", "确定"), "OK");
  // With no entry the source text is returned as it stands.
  EXPECT_EQ(m.translateWindowText("Tfrm_Config", "btn_Cancel", "Caption", "取消"), "取消");

  // An ID the ini file lacks translates nothing.
  m.WriteCurrentLanguage("fr");
  // "fr" has no file in the ini, so the earlier English translation is dropped and the built-in
  // text comes back.
  m.SetupLanguage("zh");
  EXPECT_EQ(mainconsts::text(Id::str_message_function_executed), "功能执行完成.");
}

TEST_F(LanguageManagerTest, NoLanguageFilesLeaveTheBuiltInTexts) {
  fs::remove_all(languages_);
  auto m = manager();
  EXPECT_TRUE(m.ListLanguages().empty());
  m.SetupLanguage("en");
  EXPECT_EQ(mainconsts::text(Id::str_message_function_executed), "功能执行完成.");
}

// True when a UTF-8 text holds a CJK ideograph, CJK punctuation or a
// full-width form (U+2E80..U+9FFF, U+F900..U+FAFF, U+FF00..U+FFEF).
bool holdsCjk(std::string_view text) {
  // The bound keeps three bytes in reach. Continuation bytes fail the lead-byte test below, so
  // only real three-byte sequences are decoded.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xF0) != 0xE0) continue;  // every range named is three bytes long
    // Decodes the three bytes into a code point, for example E4 B8 AD giving 0x4E2D (中), which
    // falls in the first range.
    const unsigned code = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
        (code >= 0xFF00 && code <= 0xFFEF))
      return true;
  }
  return false;
}

// en.po must pass msgfmt --check. Every catalog identifier must then have a non-empty English text
// with no CJK in it and the same placeholder letters as its default text.
TEST(ShippedLanguages, EnglishTranslatesEveryCatalogTextAndPassesMsgfmt) {
  const std::string command = "msgfmt --check -o /dev/null '" + (kShipped / "en.po").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const TPOFile po = TPOFile::load(kShipped / "en.po");
  for (int i = 0; i < static_cast<int>(Id::Count_); ++i) {
    const auto id = static_cast<Id>(i);
    const std::string english = po.translate(mainconsts::qualifiedName(id), "");
    EXPECT_FALSE(english.empty()) << mainconsts::qualifiedName(id);
    EXPECT_FALSE(holdsCjk(english)) << mainconsts::qualifiedName(id) << ": " << english;
    EXPECT_EQ(conversions(english), conversions(mainconsts::defaultText(id))) << mainconsts::qualifiedName(id);
  }
  // A manager on the shipped folder, with the temp folder as its settings folder, lists zh (中文)
  // first and en second.
  LanguageManager m({kShipped}, fs::temp_directory_path());
  const auto list = m.ListLanguages();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].description, "中文");
  EXPECT_EQ(list[1].id, "en");
}

}  // namespace
}  // namespace steelyard::i18n

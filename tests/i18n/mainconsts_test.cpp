/*
 * Catalog lookup by bare and qualified name, and formatting through a translation that replaces a
 * catalog text until its placeholders no longer match the default's, when the default text is used
 * instead.
 */
#include <gtest/gtest.h>

#include "core/i18n/error.h"
#include "core/i18n/mainconsts.h"

namespace steelyard {
namespace {

using mainconsts::Id;

TEST(Mainconsts, LookupByNameAndQualifiedName) {
  EXPECT_EQ(mainconsts::find("err_read_record"), Id::err_read_record);
  EXPECT_EQ(mainconsts::find("mainconsts.err_write_file"), Id::err_write_file);
  EXPECT_FALSE(mainconsts::find("mainconsts.no_such_text"));
  EXPECT_EQ(mainconsts::qualifiedName(Id::err_delete_file), "mainconsts.err_delete_file");
}

TEST(Mainconsts, TranslationReplacesTextAndBadPlaceholdersFallBack) {
  EXPECT_EQ(Exception::formatCatalog(Id::err_read_record, 0x25, 7, 0xE1),
            "读文件 (25) 的记录 (7) 发生错误. 错误代码是: E1");
  mainconsts::setTranslation(Id::err_write_file, "Write file %.2x failed: %.2x (100%%)");
  // Hex arguments come out in upper case (0x2a gives "2A"), and "%%" gives a single percent sign.
  EXPECT_EQ(Exception::formatCatalog(Id::err_write_file, 0x2a, 0xfe), "Write file 2A failed: FE (100%)");
  mainconsts::setTranslation(Id::err_write_file, "Broken %s %s %s");
  // The three %s do not match the default's two %.2x, so the Chinese default is formatted instead.
  EXPECT_EQ(Exception::formatCatalog(Id::err_write_file, 0x25, 0x15), "写文件 (25) 发生错误. 错误代码是: 15");
  mainconsts::clearTranslations();
  EXPECT_EQ(mainconsts::text(Id::err_write_file), mainconsts::defaultText(Id::err_write_file));
}

}  // namespace
}  // namespace steelyard

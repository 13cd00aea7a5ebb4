/*
 * Builds the property tables that store shop names, texts and scroll messages. Each table is a
 * static built once, on first use. A 32-item set registers one nested object per item under a
 * two-digit name such as "ShopName01", with a caption taken from the message catalog. Captions are
 * looked up, never stored, and a catalog name that does not exist gives an empty caption.
 */
#include "core/store/text_config.h"

#include <cstdio>

#include "core/i18n/mainconsts.h"
#include "core/store/field_limits.h"

namespace steelyard::store {

namespace {

std::string twoDigits(std::size_t n) {
  char buf[8];
  // Pads to at least two digits, so 1 becomes "01" and 32 stays "32"; a wider number is printed
  // unpadded.
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

// The catalog text "<base>NN" for item index (NN from 01).
std::string catalogCaption(const char* base, std::size_t index) {
  // The item index counts from 0, but the catalog names count from 01: index 0 with base
  // "str_text_caption_" looks up "str_text_caption_01".
  const auto id = mainconsts::find(std::string(base) + twoDigits(index + 1));
  return id ? std::string(mainconsts::text(*id)) : std::string();
}

}  // namespace

std::string displayCaption(const std::string& caption, const std::string& context) {
  return context.empty() ? caption : caption + " - [" + context + "]";
}

const PropertyTable<TTextItem>& TTextItem::properties() {
  static const PropertyTable<TTextItem> table = [] {
    PropertyTable<TTextItem> t;
    // 3 is passed as Font's default, the same value as the struct's initialiser; Context is
    // bounded by limits::ItemText.
    t.integer("Font", &TTextItem::Font, 3).text("Context", &TTextItem::Context, limits::ItemText);
    return t;
  }();
  return table;
}

template <class C>
PropertyTable<C> TTextConfigBasic::makeTable(const char* itemPrefix, const char* captionBase) {
  PropertyTable<C> t;
  // Each lambda captures its own i by value, so the entry "ShopName05" reaches items_[4] of
  // whichever object the table is applied to.
  for (std::size_t i = 0; i < kCount; ++i)
    t.object(std::string(itemPrefix) + twoDigits(i + 1),
             std::function<TTextItem&(C&)>([i](C& c) -> TTextItem& { return c.items_[i]; }),
             TTextItem::properties(), catalogCaption(captionBase, i));
  return t;
}

std::string TShopNameConfig::Caption(std::size_t index) const {
  return catalogCaption("str_shopname_caption_", index);
}

const PropertyTable<TShopNameConfig>& TShopNameConfig::properties() {
  static const PropertyTable<TShopNameConfig> table =
      makeTable<TShopNameConfig>("ShopName", "str_shopname_caption_");
  return table;
}

std::string TTextConfig::Caption(std::size_t index) const { return catalogCaption("str_text_caption_", index); }

void TTextConfig::SetDefaultValues() {
  // Only Text01..Text06 get catalog defaults; Text07..Text32 keep their current Context.
  for (std::size_t i = 0; i < 6; ++i) items_[i].Context = catalogCaption("str_textitem_default_value_", i);
}

const PropertyTable<TTextConfig>& TTextConfig::properties() {
  static const PropertyTable<TTextConfig> table = makeTable<TTextConfig>("Text", "str_text_caption_");
  return table;
}

const PropertyTable<TScrollTextItem>& TScrollTextItem::properties() {
  static const PropertyTable<TScrollTextItem> table = [] {
    using S = TScrollTextItem;
    // No declared defaults: every property but an empty Context is stored.
    PropertyTable<S> t;
    t.integer("Font", &S::Font)
        .text("Context", &S::Context, limits::ItemText)
        .enumeration("Mode", &S::Mode, kTextScrollModeNames)
        .integer("ColorR", &S::ColorR)
        .integer("ColorG", &S::ColorG)
        .integer("ColorB", &S::ColorB);
    return t;
  }();
  return table;
}

std::string TScrollTextConfig::Caption(std::size_t index) const {
  return catalogCaption("str_scrollmsg_caption_", index);
}

const PropertyTable<TScrollTextConfig>& TScrollTextConfig::properties() {
  static const PropertyTable<TScrollTextConfig> table = [] {
    PropertyTable<TScrollTextConfig> t;
    // Built inline rather than by makeTable because the items here are TScrollTextItem; the names
    // run Text01..Text32, as in TTextConfig.
    for (std::size_t i = 0; i < kCount; ++i)
      t.object("Text" + twoDigits(i + 1),
               std::function<TScrollTextItem&(TScrollTextConfig&)>(
                   [i](TScrollTextConfig& c) -> TScrollTextItem& { return c.items_[i]; }),
               TScrollTextItem::properties(), catalogCaption("str_scrollmsg_caption_", i));
    return t;
  }();
  return table;
}

}  // namespace steelyard::store

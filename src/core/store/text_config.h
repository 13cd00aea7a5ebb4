#pragma once
// Shop names, texts and scroll messages: fixed sets of items stored under
// dotted names ("ShopNameConfig.ShopName01.Context").
#include <array>
#include <cstdint>
#include <string>

#include "core/store/property_table.h"
#include "core/store/scale_enums.h"

namespace steelyard::store {

// The display caption of an item: the caption alone when the text is empty,
// else caption + " - [" + text + "]".
std::string displayCaption(const std::string& caption, const std::string& context);

struct TTextItem {
  std::uint8_t Font = 3;
  std::string Context;
  static const PropertyTable<TTextItem>& properties();
};

// A fixed set of 32 items; only the stored names and captions differ.
class TTextConfigBasic {
 public:
  static constexpr std::size_t kCount = 32;
  std::size_t Count() const { return kCount; }
  TTextItem& Items(std::size_t index) { return items_.at(index); }
  const TTextItem& Items(std::size_t index) const { return items_.at(index); }
  // The caption of item index (a catalog text, not stored).
  virtual std::string Caption(std::size_t index) const = 0;
  std::string DisplayCaption(std::size_t index) const { return displayCaption(Caption(index), Items(index).Context); }

 protected:
  TTextConfigBasic() = default;
  ~TTextConfigBasic() = default;
  std::array<TTextItem, kCount> items_{};
  template <class C>
  static PropertyTable<C> makeTable(const char* itemPrefix, const char* captionBase);
};

class TShopNameConfig : public TTextConfigBasic {
 public:
  std::string Caption(std::size_t index) const override;  // "店名01" ..
  static const PropertyTable<TShopNameConfig>& properties();
};

class TTextConfig : public TTextConfigBasic {
 public:
  std::string Caption(std::size_t index) const override;  // "文本01" ..
  // "设置默认值": Context of Text01..Text06 from the catalog's defaults.
  void SetDefaultValues();
  static const PropertyTable<TTextConfig>& properties();
};

struct TScrollTextItem {
  std::uint8_t Font = 25;
  std::string Context;
  TTextScrollMode Mode = TTextScrollMode::tsmRightToLeft;
  std::uint8_t ColorR = 0, ColorG = 0, ColorB = 0;
  static const PropertyTable<TScrollTextItem>& properties();
};

class TScrollTextConfig {
 public:
  static constexpr std::size_t kCount = 32;
  std::size_t Count() const { return kCount; }
  TScrollTextItem& Items(std::size_t index) { return items_.at(index); }
  const TScrollTextItem& Items(std::size_t index) const { return items_.at(index); }
  std::string Caption(std::size_t index) const;  // "滚动消息01" ..
  std::string DisplayCaption(std::size_t index) const { return displayCaption(Caption(index), Items(index).Context); }
  static const PropertyTable<TScrollTextConfig>& properties();

 private:
  std::array<TScrollTextItem, kCount> items_{};
};

}  // namespace steelyard::store

#pragma once
// The values the scale's records can carry, one entry per field of the
// record layouts: a BCD number of 4 bytes holds 0..99999999, a byte 0..255,
// an LE16 0..65535, an LE32 0..4294967295, an enumeration its ordinals, a
// signed decimal as many digits as its bytes hold at the decimal places of
// its number pattern. The encoders check what they send against these
// entries and every entry point (command line, windows, import) checks what
// is typed, so both refuse the same values with the same message, naming
// the field by its caption: "皮重: 70000 超出 0..65535". A short text is
// refused the same way above its record's 255 bytes ("文本长度 300 字节超出
// 字段 部门名称 的上限 (255 字节)"), never cut on its way to the scale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/i18n/mainconsts.h"
#include "core/link/amount.h"

namespace steelyard::store {

inline constexpr std::int64_t kBcd4Max = 99999999;
inline constexpr std::int64_t kByteMax = 0xFF;
inline constexpr std::int64_t kLe16Max = 0xFFFF;
inline constexpr std::int64_t kLe32Max = 0xFFFFFFFF;
inline constexpr std::size_t kShortTextMax = 255;

// A whole-number field.
struct FieldLimit {
  std::string_view column;  // the column or property it holds
  mainconsts::Id caption;
  std::int64_t min, max;

  constexpr bool allows(std::int64_t v) const { return v >= min && v <= max; }
  constexpr std::pair<std::int64_t, std::int64_t> bounds() const { return {min, max}; }
  // "0..65535"
  std::string range() const;
  // Raises the field's refusal unless allowed.
  void check(std::int64_t v) const;
  // A typed text as the field's value: a text that is not a whole number
  // raises the field's "not a number" refusal, one beyond the field (or
  // beyond 64 bits, never clamped) its range refusal with the text as typed.
  std::int64_t parse(std::string_view text) const;
};

// A signed decimal field: a sign-and-scale byte and `digits` BCD digits of
// magnitude |value| x 10^d, d taken from a number pattern ("0.00": 2).
struct DecimalLimit {
  std::string_view column;
  mainconsts::Id caption;
  int digits;

  // "-999999.99..999999.99" for the pattern "0.00"
  std::string range(std::string_view pattern) const;
  void check(link::Amount v, std::string_view pattern) const;
  // A typed value, checked also for places the pattern does not keep
  // ("税率: 12.345 的小数位多于 2 位"), which the encoder would drop.
  void checkTyped(link::Amount v, std::string_view pattern) const;
  // A typed decimal; a text that is not one raises the field's "not a
  // number" refusal. The range is checked at the pattern the value is sent in.
  link::Amount parse(std::string_view text) const;
};

// A short text field: a length byte and at most maxBytes bytes of UTF-8.
struct TextLimit {
  std::string_view column;
  mainconsts::Id caption;
  std::size_t maxBytes = kShortTextMax;

  // Raises the text refusal naming the caption, or `itemCaption` for an
  // item of a list of like texts ("店名03"), unless the text fits.
  void check(std::string_view text, std::string_view itemCaption = {}) const;
};

// An item of the environment's ten formats (GlobalFormats::Item), as typed:
// a date pattern of Y, M and D runs ("YYYY-MM-DD"), a time pattern of H, N
// and S runs ("HH:NN:SS"), a number pattern of 0, #, "," and one "."
// ("#,##0.00") with no more places than the station keeps (4) and than
// leave a whole digit in the field it formats (the tax rate's four digits:
// 3), an amount sign a short text. Raises err_format_invalid or
// err_format_places naming the item's caption.
void checkFormatItem(int index, std::string_view value);

// The refusal itself, for a value that is not a plain number.
[[noreturn]] void raiseFieldRefused(mainconsts::Id caption, std::string_view value, std::string_view range);
// "主组号: '1x' 不是有效的数字"
[[noreturn]] void raiseNotANumber(mainconsts::Id caption, std::string_view text);

namespace limits {

using mainconsts::Id;

// Record numbers (the key of every record).
inline constexpr FieldLimit PLUNO{"PLUNO", Id::str_displaylabel_pluno, 1, kBcd4Max};

// PLU record (file 37).
inline constexpr FieldLimit GRPNO{"GRPNO", Id::str_displaylabel_plu_GRPNO, 0, kBcd4Max};
inline constexpr FieldLimit TXNO{"TXNO", Id::str_displaylabel_plu_TXNO, 0, kBcd4Max};
inline constexpr FieldLimit STATUS{"STATUS", Id::str_displaylabel_plu_STATUS, 0, kLe32Max};
inline constexpr FieldLimit MARK{"MARK", Id::str_displaylabel_plu_MARK, 0, 2};        // PluMark
inline constexpr FieldLimit WTUNIT{"WTUNIT", Id::str_displaylabel_plu_WTUNIT, 0, 6};  // TWeightUnit
inline constexpr FieldLimit LFMT{"LFMT", Id::str_displaylabel_plu_LFMT, 0, kByteMax};
inline constexpr FieldLimit BCDTYP{"BCDTYP", Id::str_displaylabel_plu_BCDTYP, 0,
                                   2};  // weight, quantity, amount
inline constexpr FieldLimit BCDFMT{"BCDFMT", Id::str_displaylabel_plu_BCDFMT, 0, 24};  // TBarcodeFormat
inline constexpr FieldLimit TAGNO{"TAGNO", Id::str_displaylabel_plu_TAGNO, 0, kBcd4Max};
inline constexpr FieldLimit TARE{"TARE", Id::str_displaylabel_plu_TARE, 0, kLe16Max};
inline constexpr FieldLimit QTY{"QTY", Id::str_displaylabel_plu_QTY, 0, kLe16Max};
inline constexpr FieldLimit VDAY{"VDAY", Id::str_displaylabel_plu_VDAY, 0, kLe16Max};
inline constexpr FieldLimit SDAY{"SDAY", Id::str_displaylabel_plu_SDAY, 0, kLe16Max};
inline constexpr FieldLimit STIM{"STIM", Id::str_displaylabel_plu_STIM, 0, kLe16Max};
inline constexpr FieldLimit PDAY{"PDAY", Id::str_displaylabel_plu_PDAY, 0, kLe16Max};
inline constexpr FieldLimit PTIM{"PTIM", Id::str_displaylabel_plu_PTIM, 0, kLe16Max};
inline constexpr FieldLimit PLUFONT{"PLUFONT", Id::str_displaylabel_plu_PLUFONT, 0, 7};  // TFontSize
inline constexpr FieldLimit INGREFONT{"INGREFONT", Id::str_displaylabel_plu_INGREFONT, 0, 7};
inline constexpr FieldLimit DSCFONT{"DSCFONT", Id::str_displaylabel_plu_DSCFONT, 0, 7};
// Prices: 4 bytes, the retail or cost price pattern.
inline constexpr DecimalLimit SLPRC{"SLPRC", Id::str_displaylabel_plu_SLPRC, 8};
inline constexpr DecimalLimit MAXSLPRC{"MAXSLPRC", Id::str_displaylabel_plu_MAXSLPRC, 8};
inline constexpr DecimalLimit CSPRC{"CSPRC", Id::str_displaylabel_plu_CSPRC, 8};
inline constexpr DecimalLimit VIPPRC{"VIPPRC", Id::str_displaylabel_plu_VIPPRC, 8};

// Departments (32), main groups (34), tax rates (36).
inline constexpr FieldLimit DPTNO{"DPTNO", Id::str_caption_edt_DPTNO, 1, kBcd4Max};
inline constexpr FieldLimit GROUPNO{"GRPNO", Id::str_caption_edt_GRPNO, 1, kBcd4Max};
inline constexpr FieldLimit GROUP_DPTNO{"DPTNO", Id::str_caption_edt_DPTNO, 0, kBcd4Max};
inline constexpr FieldLimit TAXNO{"TAXNO", Id::str_cfg_col_TAXNO, 1, kBcd4Max};
inline constexpr FieldLimit TAXTYPE{"TAXTYPE", Id::str_cfg_col_TAXTYPE, 0, 1};  // VAT, ordinary
// 2 bytes, the tax-rate pattern.
inline constexpr DecimalLimit TAXRATE{"TAXRATE", Id::str_cfg_col_TAXRATE, 4};

// Promotions (file 80): both at the fixed pattern "0.00".
inline constexpr DecimalLimit DISCRAT{"DISCRAT", Id::str_displaylabel_mmxdiscrat, 4};
inline constexpr DecimalLimit MMXPRC{"MMXPRC", Id::str_displaylabel_mmxprc, 8};

// Settings sent as records: the market file's numbers (BCD 4) and the media
// mode byte of file 127.
inline constexpr FieldLimit POSNO{"POSNO", Id::str_cfgp_market_posno, 0, kBcd4Max};
inline constexpr FieldLimit MarketNo{"MarketNo", Id::str_cfgp_market_marketno, 0, kBcd4Max};
inline constexpr FieldLimit MediaMode{"MediaMode", Id::str_cfgp_media_mode_group, 0,
                                      2};  // off, pictures, video
// A scroll message's font size (file 130, one byte).
inline constexpr FieldLimit ScrollFont{"Font", Id::str_cfgp_scroll_font, 0, kByteMax};
// A clerk's log-in number (the record number) and password (BCD 4) of file 47.
inline constexpr FieldLimit CID{"CID", Id::str_cfgp_clerk_no, 1, kBcd4Max};
inline constexpr FieldLimit ClerkPWD{"PWD", Id::str_cfgp_clerk_pwd, 0, kBcd4Max};
// The data blocks of a user-defined barcode (a count byte in file 53).
inline constexpr FieldLimit UdfBlocks{"BlockItems", Id::str_udfbcdfmt_blockitem_caption, 0, kByteMax};
// A data block: its source (TEANDataSource), digit count and shift mode.
inline constexpr FieldLimit UdfSource{"EANDataSource", Id::str_cfgp_udf_datasource, 0, 16};
inline constexpr FieldLimit UdfDigits{"SourceCount", Id::str_cfgp_udf_datasourcelen, 0, kByteMax};
inline constexpr FieldLimit UdfShift{"ShiftMode", Id::str_cfgp_udf_shiftmode, 0, 7};

// Short texts of the PLU record (file 37); F1F2 is the barcode's two flag
// characters.
inline constexpr TextLimit PLUNAME{"PLUNAME", Id::str_displaylabel_plu_PLUNAME};
inline constexpr TextLimit ITEMCODE{"ITEMCODE", Id::str_displaylabel_plu_ITEMCODE};
inline constexpr TextLimit BLCNO{"BLCNO", Id::str_displaylabel_plu_BLCNO};
inline constexpr TextLimit F1F2{"F1F2", Id::str_displaylabel_plu_F1F2, 2};
inline constexpr TextLimit NQTY{"NQTY", Id::str_displaylabel_plu_NQTY};
inline constexpr TextLimit PLU_ADDR{"ADDR", Id::str_displaylabel_plu_ADDR};
inline constexpr TextLimit BARCODE{"BARCODE", Id::str_displaylabel_bcd};
// Departments, main groups, origins (42) and brands (43).
inline constexpr TextLimit DPTNAME{"NAME", Id::str_caption_edt_DPTNAME};
inline constexpr TextLimit GRPNAME{"NAME", Id::str_caption_edt_GRPNAME};
inline constexpr TextLimit ADDR_CODE{"CODE", Id::str_displaylabel_addr_code};
inline constexpr TextLimit ADDR_NAME{"ADDR", Id::str_displaylabel_addr_addr};
inline constexpr TextLimit BAND_CODE{"CODE", Id::str_displaylabel_band_code};
inline constexpr TextLimit BAND_NAME{"NAME", Id::str_displaylabel_band_name};
// Settings sent as short texts: shop names (49), texts (50), scroll
// messages (130) by their item captions, clerks (47), the market and
// hardware files (20, 21).
inline constexpr TextLimit ItemText{"Context", Id::str_cfgp_scroll_context};
inline constexpr TextLimit CNAME{"CNAME", Id::str_cfgp_clerk_name};
inline constexpr TextLimit JOBNO{"JOBNO", Id::str_cfgp_clerk_jobno};
inline constexpr TextLimit MarketName{"MarketName", Id::str_cfgp_market_marketname};
inline constexpr TextLimit NodeNo{"NodeNo", Id::str_cfgp_market_nodeno};
inline constexpr TextLimit NodeName{"NodeName", Id::str_cfgp_market_nodename};
inline constexpr TextLimit UploadServerAddr{"UploadServerAddr", Id::str_cfgp_market_uploadip};
inline constexpr TextLimit DownloadServerAddr{"DownloadServerAddr", Id::str_cfgp_market_downloadip};
inline constexpr TextLimit DownloadMainPGAddr{"DownloadMainPGAddr", Id::str_cfgp_market_mainpgaddr};
inline constexpr TextLimit WebServiceAddr{"WebServiceAddr", Id::str_cfgp_market_websvcurl};
inline constexpr TextLimit QRPrefix{"QRPrefix", Id::str_cfgp_market_qrprefix};
inline constexpr TextLimit QRSurfix{"QRSurfix", Id::str_cfgp_market_qrsurfix};
inline constexpr TextLimit StallID{"StallID", Id::str_cfgp_market_stallid};
inline constexpr TextLimit StallNo{"StallNo", Id::str_cfgp_market_stallno};
inline constexpr TextLimit StallBEIANNo{"StallBEIANNo", Id::str_cfgp_market_stallbeianno};
inline constexpr TextLimit StallIDNO{"StallIDNO", Id::str_cfgp_market_stallidno};
inline constexpr TextLimit StallPhone{"StallPhone", Id::str_cfgp_market_stallphone};
inline constexpr TextLimit StallName{"StallName", Id::str_cfgp_market_stallname};
inline constexpr TextLimit VIIServer{"VIIServer", Id::str_cfgp_market_viiserver};

}  // namespace limits

}  // namespace steelyard::store

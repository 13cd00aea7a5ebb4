/*
 * Holds the table of known scale files and looks file numbers up in it. scaleFileTable hands out
 * the whole array as a span. findScaleFile binary-searches it with lower_bound, which works only
 * because the entries are listed in ascending number order. A new file must therefore be inserted
 * in its place, and the array size raised to match.
 */
#include "core/link/scale_files.h"

#include <algorithm>
#include <array>

namespace steelyard::link {

namespace {

// The size 35 must equal the number of entries listed. Fewer initialisers would leave
// zero-numbered, empty-named entries at the end, which would break the ascending order.
constexpr std::array<ScaleFileInfo, 35> kFiles{{
    {kFileLanguagePack, "language", "language pack"},
    {kFileFirmware, "firmware", "firmware package"},
    {kFileEnvironment, "environment", "environment (scale settings)"},
    {kFileParameters, "parameters", "scale parameters"},
    {kFileSystemInfo, "system-info", "system information"},
    {kFileMarketInfo, "market-info", "market information"},
    {kFileHardware, "hardware", "machine number, stall and MAC address"},
    {kFileDepartment, "departments", "departments"},
    {kFileMainGroup, "main-groups", "main groups"},
    {kFileTax, "tax", "tax rates"},
    {kFilePLU, "plu", "PLUs"},
    {kFilePLUImage, "plu-images", "PLU images"},
    {kFileOrigin, "origins", "origins"},
    {kFileBrand, "brands", "brands"},
    {kFileClerk, "clerks", "clerks"},
    {kFileSales, "sales", "sales transactions"},
    {kFileShopName, "shop-names", "shop names"},
    {kFileText, "texts", "texts"},
    {kFileKeyset, "keys", "preset keys"},
    {kFilePLULabelFormat, "plu-labels", "PLU label formats"},
    {kFileBarcodeFormat, "barcodes", "user-defined barcode formats"},
    {kFileResendSales, "resend-sales", "request to send sales again"},
    {kFileFunctionKey, "function-keys", "function keys"},
    {kFileSubtotalLabelFormat, "subtotal-labels", "subtotal label formats"},
    {kFileStatisticsLabelFormat, "statistics-labels", "statistics label formats"},
    {kFilePromotion, "promotions", "promotions"},
    {kFileMediaControl, "media-control", "advertising media control"},
    {kFilePicture, "pictures", "advertising pictures"},
    {kFileVideo, "videos", "advertising videos"},
    {kFileScrollMessage, "scroll-messages", "scroll messages"},
    {kFileLogo, "logos", "logos"},
    {kFileSystemLog, "system-log", "system log"},
    {kFileUpgradeLog, "upgrade-log", "upgrade log"},
    {kFileCalibrationLog, "calibration-log", "calibration log"},
    {kFileSystemDatabase, "system-database", "system database"},
}};

}  // namespace

std::span<const ScaleFileInfo> scaleFileTable() { return kFiles; }

const ScaleFileInfo* findScaleFile(std::uint8_t number) {
  // lower_bound finds the first entry not below the number; for example, 0x12 lands on
  // kFileSystemInfo (0x13), which fails the equality test, so the result is nullptr.
  auto it = std::lower_bound(kFiles.begin(), kFiles.end(), number,
                             [](const ScaleFileInfo& f, std::uint8_t n) { return f.number < n; });
  return it != kFiles.end() && it->number == number ? &*it : nullptr;
}

}  // namespace steelyard::link

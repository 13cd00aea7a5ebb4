#pragma once
// The scale files the station addresses, by number, and the single records
// it addresses within them.
#include <cstdint>
#include <span>
#include <string_view>

namespace steelyard::link {

inline constexpr std::uint8_t kFileLanguagePack = 0x01;
inline constexpr std::uint8_t kFileFirmware = 0x03;          // chunked
inline constexpr std::uint8_t kFileEnvironment = 0x10;       // scale settings
inline constexpr std::uint8_t kFileParameters = 0x11;        // scale parameters (SPEC)
inline constexpr std::uint8_t kFileSystemInfo = 0x13;        // protocol version, version text
inline constexpr std::uint8_t kFileMarketInfo = 0x14;
inline constexpr std::uint8_t kFileHardware = 0x15;          // machine number, stall, MAC
inline constexpr std::uint8_t kFileDepartment = 0x20;
inline constexpr std::uint8_t kFileMainGroup = 0x22;
inline constexpr std::uint8_t kFileTax = 0x24;
inline constexpr std::uint8_t kFilePLU = 0x25;
inline constexpr std::uint8_t kFilePLUImage = 0x26;
inline constexpr std::uint8_t kFileOrigin = 0x2A;
inline constexpr std::uint8_t kFileBrand = 0x2B;
inline constexpr std::uint8_t kFileClerk = 0x2F;
inline constexpr std::uint8_t kFileSales = 0x30;
inline constexpr std::uint8_t kFileShopName = 0x31;
inline constexpr std::uint8_t kFileText = 0x32;
inline constexpr std::uint8_t kFileKeyset = 0x33;            // preset keys
inline constexpr std::uint8_t kFilePLULabelFormat = 0x34;
inline constexpr std::uint8_t kFileBarcodeFormat = 0x35;     // user-defined barcode formats
inline constexpr std::uint8_t kFileResendSales = 0x36;       // request to send sales again
inline constexpr std::uint8_t kFileFunctionKey = 0x38;
inline constexpr std::uint8_t kFileSubtotalLabelFormat = 0x41;
inline constexpr std::uint8_t kFileStatisticsLabelFormat = 0x42;
inline constexpr std::uint8_t kFilePromotion = 0x50;
inline constexpr std::uint8_t kFileMediaControl = 0x7F;
inline constexpr std::uint8_t kFilePicture = 0x80;           // chunked
inline constexpr std::uint8_t kFileVideo = 0x81;             // chunked
inline constexpr std::uint8_t kFileScrollMessage = 0x82;
inline constexpr std::uint8_t kFileLogo = 0x83;
inline constexpr std::uint8_t kFileSystemLog = 0x90;
inline constexpr std::uint8_t kFileUpgradeLog = 0x91;
inline constexpr std::uint8_t kFileCalibrationLog = 0x92;
inline constexpr std::uint8_t kFileSystemDatabase = 0x93;

// Single records.
inline constexpr std::uint32_t kRecordProtocolVersion = 1;   // file 19
inline constexpr std::uint32_t kRecordVersionText = 2;       // file 19 (network guard)
inline constexpr std::uint32_t kRecordMacAddress = 2;        // file 21
inline constexpr std::uint32_t kRecordSwitchPromotion = 43;  // file 17: function switches
inline constexpr std::uint32_t kRecordSwitchDiscountAmount = 44;
inline constexpr std::uint32_t kRecordSwitchDiscountRate = 45;
inline constexpr std::uint32_t kRecordShopName = 1;          // file 49
inline constexpr std::uint32_t kRecordResendSales = 1;       // file 54

struct ScaleFileInfo {
  std::uint8_t number;
  std::string_view name;     // short English name for logs and the command line
  std::string_view content;  // what the file holds
};

// Every file above, ascending by number.
std::span<const ScaleFileInfo> scaleFileTable();
// The entry of a file number, or nullptr for a file not in the table.
const ScaleFileInfo* findScaleFile(std::uint8_t number);

}  // namespace steelyard::link

#pragma once
// The settings object (config.dat). Exactly one per program run, owned by the
// main window; it owns its sub-objects.
//
// Threads: the scalar properties that jobs read while they run (retry
// counters, ThreadCount, row versions, switches, fonts, new-PLU defaults) are
// atomics, so a job thread may read them at any time without a lock. Texts
// and sub-objects are changed only on the main thread while no job reads
// them, or by an upload job while the settings window waits for it; loading
// and saving run on the main thread.
//
// Secrets: the SQL Server password (ImportConfig Params key MSSQLServerPWD),
// MarketInfo.WiFiNodePwd and the clerks' passwords (CashierItems[i].PWD,
// kept in the credentials file by clerk number as "CashierItems[CID:n].PWD")
// are never written into config.dat. SaveToFile
// keeps them in the credentials file next to it (mode 0600, replaced
// atomically); LoadFromFile reads them from there. A config.dat of an older
// writer that still holds one is read, and the next save moves it out.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/cashier_items.h"
#include "core/store/ean_parser.h"
#include "core/store/environment.h"
#include "core/store/import_config.h"
#include "core/store/key_set.h"
#include "core/store/scale_enums.h"
#include "core/store/serial_component.h"
#include "core/store/text_config.h"

namespace steelyard::store {

class TXDBConfig : public TableComponent<TXDBConfig> {
 public:
  static constexpr std::string_view kClassName = "TXDBConfig";
  static constexpr std::string_view kCredentialsFileName = "credentials.dat";

  TXDBConfig();
  TXDBConfig(const TXDBConfig&) = delete;
  TXDBConfig& operator=(const TXDBConfig&) = delete;

  std::atomic<std::uint8_t> LFMT{17};
  std::atomic<char> F1{'0'};
  std::atomic<char> F2{'2'};
  std::atomic<TFontSize> AddrFont{TFontSize::fsG3};
  std::atomic<TFontSize> PluNameFont{TFontSize::fsG4};
  std::atomic<TFontSize> IngreFont{TFontSize::fsG2};
  std::atomic<TFontSize> DscFont{TFontSize::fsG2};
  std::atomic<TBarcodeFormat> BCDFmt{TBarcodeFormat::bf2F5C5XS};
  std::atomic<std::int32_t> Qty{0};
  std::atomic<std::uint8_t> BCDTYPForWeight{1};
  std::atomic<std::uint8_t> BCDTYPForNoneWeight{1};
  std::atomic<bool> DefaultPrintPDate{true};
  std::atomic<bool> DefaultPrintPTime{true};
  std::atomic<bool> DefaultPrintVDate{true};
  std::atomic<std::int32_t> ErrorTryInterval{1};  // seconds
  std::atomic<std::int32_t> ErrorTryCount{0};     // 0 = no limit
  std::atomic<std::int32_t> ThreadCount{20};
  std::atomic<std::int32_t> ProgressBarColumns{2};
  std::atomic<bool> LogWithTime{true};
  std::atomic<bool> SupportMultiBCD{false};
  std::atomic<std::uint8_t> PrintKeysFontSize{0};
  std::string WeightFLAG = "0";
  std::string PLUGRAPH_INI;
  std::atomic<bool> PLUKEYWordbreak{false};
  std::atomic<bool> PLUKEYShowItemCode{false};
  TShopNameConfig ShopNameConfig;
  TTextConfig TextConfig;
  TEnvironment Environment;
  TMarketInfo MarketInfo;
  TPreKeySetItems KeySetItems;
  TScrollTextConfig ScrollTextConfig;
  std::string PICTFileName;
  std::string MPEGFileName;
  std::atomic<std::uint8_t> MSGIdle{10};
  std::atomic<std::uint8_t> JPGIdle{10};
  std::atomic<std::uint8_t> MediaMode{0};
  std::atomic<std::int32_t> LastUpdateRVer{0};
  std::atomic<std::int32_t> CurrentRVer{50000};
  std::atomic<bool> BatchWriteRecord{false};
  std::string FireWareFileName;
  std::string PLUFileName;
  std::string SHOPNAMEFileName;
  std::string TEXTFileName;
  std::string PLUKEYFileName;
  TImportConfig ImportConfig;
  std::string StartAddr = "192.168.1.11";
  std::string EndAddr = "192.168.1.60";
  std::string NotInclude = "16,24,26,27,28,29,30";
  TEANParser UDF1{15}, UDF2{16}, UDF3{17}, UDF4{18}, UDF5{19}, UDF6{20};
  TCashierItems CashierItems;
  std::atomic<TWeightUnit> WTUnit{TWeightUnit::wgulb};

  // UDF1..UDF6 by number 1..6 (nullptr otherwise).
  TEANParser* UDF(int n);

  // Loads config.dat (and the credentials file next to it), then copies the
  // environment's items into the global formats, whatever the outcome.
  bool LoadFromFile(const std::string& fileName = {}) override;
  // The same, raising for a config.dat or a credentials file that exists
  // but cannot be read (or is damaged).
  bool loadFromFileOrRaise(const std::string& fileName) override;
  // Writes the credentials file first (when it cannot, config.dat is left
  // as it was, so a password held only there is never lost), then config.dat.
  // Refused (false, nothing written or deleted) after a load that found a
  // credentials file it could not read.
  bool SaveToFile(const std::string& fileName = {}) override;

  // Dotted names of the secrets kept in the credentials file besides the
  // clerks' passwords.
  static const std::vector<std::string>& secretProperties();
  // Secrets of the station's own features ("HeadOffice.Password"), kept in
  // the credentials file by name; empty when none.
  std::string stationSecret(std::string_view name) const;
  void setStationSecret(std::string_view name, std::string_view value);
  static std::string credentialsPathFor(const std::string& configPath);

  // Every published property by dotted name (command line, diagnostics).
  void listProperties(const TextSink& out) const { properties().list(*this, {}, out); }
  std::optional<std::string> getProperty(std::string_view name) const {
    return properties().getText(*this, name);
  }
  // False for an unknown name; a value text that does not fit raises
  // err_settings_value_refused ("LFMT: 256 is outside 0..255").
  bool setProperty(std::string_view name, std::string_view value) {
    return properties().setTextOrRaise(*this, name, value);
  }

  static const PropertyTable<TXDBConfig>& properties();

 private:
  void readCredentials(bool raise);
  // Every secret that holds a value, as the credentials file names it.
  std::vector<std::pair<std::string, std::string>> secrets() const;
  // One credentials line, unless the secret already holds a value (read
  // from a config.dat of an older writer) or names a clerk that is gone.
  void takeSecret(std::string_view name, std::string_view value);
  bool credentialsUnreadable_ = false;
  std::vector<std::pair<std::string, std::string>> stationSecrets_;
};

}  // namespace steelyard::store

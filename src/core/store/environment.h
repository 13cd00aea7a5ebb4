#pragma once
// The environment document (the station's ten formats) and the market
// information, both parts of the settings object.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/store/property_table.h"

namespace steelyard::store {

// No published properties: the item list is the block "Data" (count byte,
// then each item as a short text). Changed only on the main thread or by an
// upload job while the settings window waits for it.
class TEnvironment {
 public:
  static constexpr int kItemCount = 10;

  TEnvironment();  // the items of the current global formats

  std::size_t Count() const { return items_.size(); }
  const std::string& Item(std::size_t index) const;  // empty beyond the list
  // Sets one item and, for items 0..9, its global format at once.
  void SetItem(std::size_t index, std::string value);
  // Copies items 0..9 into the global formats (after the settings loaded).
  void CopyToGlobalFormats() const;

  std::vector<std::uint8_t> WriteData() const;
  // Adds empty items up to the stored count, then replaces the first count
  // items; items beyond the count keep their values. Read error when cut.
  void ReadData(std::span<const std::uint8_t> data);

  static const PropertyTable<TEnvironment>& properties();

 private:
  std::vector<std::string> items_;
};

struct TMarketInfo {
  std::int32_t POSNO = 16;
  std::int32_t MarketNo = 1;
  std::string MarketName, StallID, StallNo, StallBEIANNo, StallName, StallIDNO, StallPhone, NodeNo, NodeName;
  std::string Eth0Addr, Eth0Mask = "255.255.255.0", Eth0GateWay;
  std::string WiFiAddr, WiFiMask = "255.255.255.0", WiFiGateWay, WiFiNodeName, WiFiNodePwd;
  std::string UploadServerAddr;
  std::uint16_t UploadServerPort = 0;
  std::string DownloadServerAddr;
  std::uint16_t DownloadServerPort = 0;
  std::string DownloadMainPGAddr, WebServiceAddr, VIIServer, QRPrefix, QRSurfix;

  static const PropertyTable<TMarketInfo>& properties();
};

}  // namespace steelyard::store

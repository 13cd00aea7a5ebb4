/*
 * Keeps the station's format items in a list mirrored into the GlobalFormats singleton and encodes
 * them as a single length-prefixed byte block. It also builds the property tables for the
 * environment and for the market information. Items 0..9 start from the global formats, and
 * SetItem writes them through at once. A block read fills only the list, so CopyToGlobalFormats
 * has to follow it to bring the formats in line. Each table is built once, on the first call of
 * properties().
 */
#include "core/store/environment.h"

#include "core/store/field_limits.h"
#include "core/store/global_formats.h"

namespace steelyard::store {

TEnvironment::TEnvironment() {
  for (int i = 0; i < kItemCount; ++i) items_.push_back(GlobalFormats::instance().item(i));
}

const std::string& TEnvironment::Item(std::size_t index) const {
  // A static empty string lets an out-of-range index still return a reference, as with Item(12) on
  // a ten-item list.
  static const std::string empty;
  return index < items_.size() ? items_[index] : empty;
}

void TEnvironment::SetItem(std::size_t index, std::string value) {
  if (index >= 256) return;  // the count is one byte
  // Setting index 14 on ten items grows the list to 15, and the new gap items are empty.
  if (index >= items_.size()) items_.resize(index + 1);
  // The global format is set from the value before it is moved into the list.
  if (index < static_cast<std::size_t>(kItemCount)) GlobalFormats::instance().setItem(static_cast<int>(index), value);
  items_[index] = std::move(value);
}

void TEnvironment::CopyToGlobalFormats() const {
  // The loop stops at the shorter of ten and the list, so a short list leaves the remaining
  // formats as they were.
  for (int i = 0; i < kItemCount && i < static_cast<int>(items_.size()); ++i)
    GlobalFormats::instance().setItem(i, items_[i]);
}

std::vector<std::uint8_t> TEnvironment::WriteData() const {
  std::vector<std::uint8_t> out;
  // The count is a single byte, so at most 255 items are written.
  const std::size_t n = std::min<std::size_t>(items_.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    // Each text is cut to 255 so its length fits in one byte; the items "ab" and "" encode as 02
    // 02 'a' 'b' 00.
    const auto t = cutUtf8(items_[i], 255);
    out.push_back(static_cast<std::uint8_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

void TEnvironment::ReadData(std::span<const std::uint8_t> data) {
  ComponentReader r(data);
  const std::size_t n = r.readByte();
  // The list only grows: a stored count of 3 over ten items replaces items 0..2 and keeps items
  // 3..9.
  if (items_.size() < n) items_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t len = r.readByte();
    const auto b = r.readBytes(len);
    items_[i].assign(b.begin(), b.end());
  }
}

const PropertyTable<TEnvironment>& TEnvironment::properties() {
  static const PropertyTable<TEnvironment> table = [] {
    // By text the ten items have the names of their page controls; in a
    // stream only the block "Data" exists.
    static constexpr std::string_view kNames[kItemCount] = {
        "DateFormat", "TimeFormat", "WeightFormat", "QuantityFormat", "CsprcFormat",
        "SlprcFormat", "AmountFormat", "AmountSign", "TaxFormat", "AmountSignChr"};
    PropertyTable<TEnvironment> t;
    // Each lambda captures its own index i, so every named property reads one item through Item,
    // writes it through SetItem (and so into the global formats), and checks it with
    // checkFormatItem.
    for (int i = 0; i < kItemCount; ++i)
      t.textOnly(
          std::string(kNames[i]), [i](const TEnvironment& e) { return e.Item(i); },
          [i](TEnvironment& e, std::string v) { e.SetItem(i, std::move(v)); },
          [i](std::string_view v) { checkFormatItem(i, v); });
    // The block moves the whole list at once, through WriteData and ReadData.
    t.block(
        "Data", [](const TEnvironment& e) { return e.WriteData(); },
        [](TEnvironment& e, std::span<const std::uint8_t> d) { e.ReadData(d); });
    return t;
  }();
  return table;
}

const PropertyTable<TMarketInfo>& TMarketInfo::properties() {
  static const PropertyTable<TMarketInfo> table = [] {
    using M = TMarketInfo;
    PropertyTable<M> t;
    t.integer("POSNO", &M::POSNO, 16, limits::POSNO.bounds())
        .integer("MarketNo", &M::MarketNo, 1, limits::MarketNo.bounds())
        .text("MarketName", &M::MarketName, limits::MarketName)
        .text("StallID", &M::StallID, limits::StallID)
        .text("StallNo", &M::StallNo, limits::StallNo)
        .text("StallBEIANNo", &M::StallBEIANNo, limits::StallBEIANNo)
        .text("StallName", &M::StallName, limits::StallName)
        .text("StallIDNO", &M::StallIDNO, limits::StallIDNO)
        .text("StallPhone", &M::StallPhone, limits::StallPhone)
        .text("NodeNo", &M::NodeNo, limits::NodeNo)
        .text("NodeName", &M::NodeName, limits::NodeName)
        .text("Eth0Addr", &M::Eth0Addr)
        .text("Eth0Mask", &M::Eth0Mask, "255.255.255.0")
        .text("Eth0GateWay", &M::Eth0GateWay)
        .text("WiFiAddr", &M::WiFiAddr)
        .text("WiFiMask", &M::WiFiMask, "255.255.255.0")
        .text("WiFiGateWay", &M::WiFiGateWay)
        .text("WiFiNodeName", &M::WiFiNodeName)
        .text("WiFiNodePwd", &M::WiFiNodePwd)
        .secret()
        .text("UploadServerAddr", &M::UploadServerAddr, limits::UploadServerAddr)
        .integer("UploadServerPort", &M::UploadServerPort, 0)
        .text("DownloadServerAddr", &M::DownloadServerAddr, limits::DownloadServerAddr)
        .integer("DownloadServerPort", &M::DownloadServerPort, 0)
        .text("DownloadMainPGAddr", &M::DownloadMainPGAddr, limits::DownloadMainPGAddr)
        .text("WebServiceAddr", &M::WebServiceAddr, limits::WebServiceAddr)
        .text("VIIServer", &M::VIIServer, limits::VIIServer)
        .text("QRPrefix", &M::QRPrefix, limits::QRPrefix)
        .text("QRSurfix", &M::QRSurfix, limits::QRSurfix);
    return t;
  }();
  return table;
}

}  // namespace steelyard::store

#pragma once
// Creating a new MAC address for a scale: each attempt takes a fresh address
// from the station's MAC counter (TXDBProductor, saved at once so no address
// is handed out twice) and writes it as record 2 of file 21.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/jobs/download_file_document.h"

namespace steelyard::jobs {

using MacAddress = std::array<std::uint8_t, 6>;

// Hands out MAC addresses; implementations lock and persist themselves.
class MacAddressSource {
 public:
  virtual ~MacAddressSource() = default;
  virtual MacAddress takeMacAddress() = 0;
};

// The address of counter value `index`: 26 3F followed by its low 32 bits,
// most significant byte first.
MacAddress macAddressOfIndex(std::uint64_t index);

// The process-wide source the station sets at start-up (its mac.dat).
void setMacAddressSource(std::shared_ptr<MacAddressSource> source);
std::shared_ptr<MacAddressSource> macAddressSource();

// Data: optionally a std::shared_ptr<MacAddressSource> to use instead of the
// process-wide one.
class TDownloadMACThread : public TDownloadFileDocumentThread {
 public:
  TDownloadMACThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }
  const std::string& newMac() const { return NewMAC; }

 protected:
  void BeforeRun() override;
  int RecordCount() override { return 1; }
  std::uint8_t FileNo() override;
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  // Takes a new address and starts from the first record, so a retry sends
  // the address it has just taken.
  void Work() override;

  int RecordCounter = 0;
  std::string NewMAC;  // the six address bytes

 private:
  std::shared_ptr<MacAddressSource> source_;
};

}  // namespace steelyard::jobs

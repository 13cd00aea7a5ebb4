/*
 * Defines the record layouts of the scale's settings files and the jobs that send and receive
 * them. For file 16, one table, kItemOfRecord, maps records 2..11 to environment items in both
 * directions, and record 1 holds the scale clock. File 19 uploads keep only the protocol version
 * and version text. Files 20 and 21 are each described by a table of MarketRecord entries pointing
 * at TMarketInfo members; WriteMarketRecord and ReadMarketRecord pick the encoding from the
 * member's type with std::visit, so a single table drives sending, receiving and the record count.
 */
#include "core/content/documents.h"

#include <fmt/format.h>

#include "core/link/codec.h"

namespace steelyard::content {

namespace {

using store::TMarketInfo;

// Record 2 + i carries the environment item kItemOfRecord[i].
constexpr int kItemOfRecord[store::TEnvironment::kItemCount] = {0, 1, 7, 5, 4, 2, 3, 6, 8, 9};

// Protocol version thresholds: below them, records 9..12 of file 20 go out with an empty body.
constexpr std::uint32_t kSince20141201 = 20141201;
constexpr std::uint32_t kSince20150907 = 20150907;

// The order of entries is the sending order; TDownloadMarketFileThread indexes this array by
// record index.
const MarketRecord kMarketRecords[] = {
    {1, &TMarketInfo::MarketNo},
    {2, &TMarketInfo::MarketName},
    {3, &TMarketInfo::NodeNo},
    {4, &TMarketInfo::NodeName},
    {5, &TMarketInfo::UploadServerAddr},
    {6, &TMarketInfo::UploadServerPort},
    {7, &TMarketInfo::DownloadServerAddr},
    {8, &TMarketInfo::DownloadServerPort},
    {9, &TMarketInfo::DownloadMainPGAddr, kSince20141201},
    {10, &TMarketInfo::WebServiceAddr, kSince20141201},
    {11, &TMarketInfo::QRPrefix, kSince20150907},
    {12, &TMarketInfo::QRSurfix, kSince20150907},
};

// Record numbers of file 21 are not contiguous, so the count sent is the table's size, 8, not the
// highest number.
const MarketRecord kHardwareRecords[] = {
    {1, &TMarketInfo::POSNO},         {13, &TMarketInfo::StallID},   {14, &TMarketInfo::StallNo},
    {15, &TMarketInfo::StallBEIANNo}, {16, &TMarketInfo::StallIDNO}, {17, &TMarketInfo::StallPhone},
    {19, &TMarketInfo::StallName},    {22, &TMarketInfo::VIIServer},
};

}  // namespace

// ---- file 16 ---------------------------------------------------------------------

int environmentItemOfRecord(std::uint32_t recordNo) {
  // Record 4 gives kItemOfRecord[2], item 7; record 1 or 12 gives -1.
  return recordNo >= 2 && recordNo <= 11 ? kItemOfRecord[recordNo - 2] : -1;
}

void readEnvironmentImage(std::span<const std::uint8_t> image, store::TEnvironment& environment) {
  link::ByteReader r(image);
  while (!r.atEnd()) {
    const auto record = link::ReadRecordImage(r);
    // The clock record is skipped, not treated as an item.
    if (record.recordNo == kRecordScaleClock) continue;
    const int item = environmentItemOfRecord(record.recordNo);
    // The first record outside 1..11 ends the walk; records after it are not read.
    if (item < 0) return;
    link::ByteReader body(record.body);
    environment.SetItem(static_cast<std::size_t>(item), link::ReadShortText(body));
  }
}

// Only the first record is examined; any exception while reading it, including an impossible date,
// gives nothing.
std::optional<link::DateTime> scaleClockOf(std::span<const std::uint8_t> image) {
  try {
    link::ByteReader r(image);
    const auto record = link::ReadRecordImage(r);
    if (record.recordNo != kRecordScaleClock) return std::nullopt;
    link::ByteReader body(record.body);
    return link::ReadBCDDateTime(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::uint32_t TDownloadEnvironmentThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  // Index 0..9 writes item kItemOfRecord[index] as record index + 2; index 2, for example, sends
  // item 7 as record 4.
  link::WriteShortText(stream, Config->Environment.Item(static_cast<std::size_t>(kItemOfRecord[index])));
  return static_cast<std::uint32_t>(index + 2);
}

void TDownloadEnvironmentCurrentDateTimeThread::NextRecord(link::MemoryStream& stream,
                                                           std::uint32_t& recordNo, std::size_t& bodyLength) {
  if (RecordIndex > RecordTotal) return;
  // The clock is read on each call, so an attempt that is repeated sends the time of that attempt.
  link::WriteBCDDateTime(stream, link::DateTime::now(), "scale clock");
  recordNo = kRecordScaleClock;
  bodyLength = stream.size();
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

void TUploadEnvironmentImageThread::ReadImage(std::span<const std::uint8_t> image) {
  readEnvironmentImage(image, Config->Environment);
}

// ---- file 19 ---------------------------------------------------------------------

void TUploadVERSIONThread::BeforeRun() {
  Info = data().object<TScaleVersionInfo>();
  // When Data holds no TScaleVersionInfo, the job uses its own object, and the results stay in
  // Info.
  if (!Info) Info = std::make_shared<TScaleVersionInfo>();
}

void TUploadVERSIONThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                         bool& Continue) {
  // The record head is skipped; the body begins after kRecordHeadSize bytes.
  link::ByteReader body(image.subspan(link::kRecordHeadSize));
  Continue = true;
  if (recordNo == link::kRecordProtocolVersion) {
    // Four BCD bytes give up to 8 digits, zero-padded, so 1234 becomes "00001234".
    Info->CVERSION = fmt::format("{:08}", link::ReadBCD(body, 4));
  } else if (recordNo == link::kRecordVersionText) {
    Info->VERSION = link::ReadShortText(body);
  } else {
    // Any other record stops the upload without passing it to the base class.
    Continue = false;
    return;
  }
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

// ---- files 20 and 21 -----------------------------------------------------------------

std::span<const MarketRecord> marketRecordsOfFile(std::uint8_t file) {
  // Any file other than the hardware file gets the market table.
  if (file == link::kFileHardware) return kHardwareRecords;
  return kMarketRecords;
}

void WriteMarketRecord(link::MemoryStream& s, const TMarketInfo& info, const MarketRecord& record,
                       std::uint32_t version) {
  // Returning before writing leaves the record's body empty, which ReadMarketRecord later ignores.
  if (version < record.sinceVersion) return;
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(info.*member)>;
        // The member's type selects the encoding: std::string as a short text, std::uint16_t as
        // LE16, std::int32_t as 4 BCD bytes, with the record number as error context.
        if constexpr (std::is_same_v<T, std::string>)
          link::WriteShortText(s, info.*member);
        else if constexpr (std::is_same_v<T, std::uint16_t>)
          link::WriteLE16(s, info.*member);
        else
          link::WriteBCD(s, 4, info.*member, fmt::format("record {}", record.recordNo));
      },
      record.field);
}

void ReadMarketRecord(std::uint8_t file, std::uint32_t recordNo, std::span<const std::uint8_t> body,
                      TMarketInfo& info) {
  // An empty body is what a record the scale's version does not carry
  // looks like; it leaves the property as it was.
  if (body.empty()) return;
  // The table is searched linearly; the first entry with that record number is used, and an
  // unknown number changes nothing.
  for (const auto& record : marketRecordsOfFile(file)) {
    if (record.recordNo != recordNo) continue;
    link::ByteReader r(body);
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(info.*member)>;
          if constexpr (std::is_same_v<T, std::string>)
            info.*member = link::ReadShortText(r);
          else if constexpr (std::is_same_v<T, std::uint16_t>)
            info.*member = link::ReadLE16(r);
          else
            info.*member = static_cast<std::int32_t>(link::ReadBCD(r, 4));
        },
        record.field);
    return;
  }
}

int TDownloadMarketFileThread::RecordCount() {
  return static_cast<int>(marketRecordsOfFile(FileNo()).size());
}

std::uint32_t TDownloadMarketFileThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  const MarketRecord& record = marketRecordsOfFile(FileNo())[index];
  WriteMarketRecord(stream, Config->MarketInfo, record, ProtocolVersion());
  return record.recordNo;
}

void TUploadMarketFileThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                            bool& Continue) {
  Continue = true;
  // The body starts after the record head; each record updates MarketInfo as soon as it arrives.
  ReadMarketRecord(FileNo, recordNo, image.subspan(link::kRecordHeadSize), Config->MarketInfo);
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

}  // namespace steelyard::content

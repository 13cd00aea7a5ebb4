/*
 * Holds the record formats and page rules for logos, scroll messages, media control and clerks,
 * plus their send jobs and one receive job shared by all four files. Each download writes one item
 * per index through WriteItem; the record number is index + 1, except for clerks, where it is the
 * CID. The receive picks its target by FileNo in BeforeRun and decodes each record in StoreRecord,
 * whose answer decides whether the transfer goes on.
 */
#include "core/content/media_records.h"

#include <algorithm>
#include <cstring>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/field_limits.h"

namespace steelyard::content {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Record numbers k count from 1, while Items takes the 0-based index.
store::TScrollTextItem& scrollItem(store::TXDBConfig& c, std::uint32_t k) {
  return c.ScrollTextConfig.Items(k - 1);
}

}  // namespace

// ---- logos -----------------------------------------------------------------------

std::optional<PictureFormat> pictureFormatOf(std::span<const std::uint8_t> bytes) {
  // Recognition looks only at each format's leading signature bytes; the rest of the file is not
  // checked.
  if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) return PictureFormat::Png;
  if (startsWith(bytes, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  // A BMP also needs at least 14 bytes, more than its two-byte signature.
  if (startsWith(bytes, "BM") && bytes.size() >= 14) return PictureFormat::Bmp;
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return PictureFormat::Gif;
  return std::nullopt;
}

const char* pictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return "PNG";
    case PictureFormat::Jpeg:
      return "JPEG";
    case PictureFormat::Bmp:
      return "BMP";
    case PictureFormat::Gif:
      return "GIF";
  }
  // Reached only for a value outside the four named formats.
  return "";
}

void setLogo(store::TLOGOConfig& logos, int n, std::vector<std::uint8_t> picture) {
  // The checks run in this order: number, then size, then format. So an oversized file of an
  // unknown format reports its size.
  if (n < 1 || n > static_cast<int>(store::TLOGOConfig::kCount))
    throw Exception::fromCatalog(mainconsts::Id::err_logo_number_range, n);
  if (picture.size() > store::TLOGOConfig::kMaxLogoBytes)
    throw Exception::fromCatalog(mainconsts::Id::err_message_filesize_toobig);
  if (!pictureFormatOf(picture)) throw Exception::fromCatalog(mainconsts::Id::err_picture_format_unknown);
  logos.Logos[static_cast<std::size_t>(n - 1)] = std::move(picture);
}

void loadLogoFromFile(store::TLOGOConfig& logos, int n, const std::string& path) {
  setLogo(logos, n, link::MemoryStream::loadFromFile(path).release());
}

// ---- scroll messages -------------------------------------------------------------

void WriteScrollMessage(link::MemoryStream& s, const store::TScrollTextItem& item) {
  // Field order must match ReadScrollMessage: mode, the three colour bytes, font, then the text.
  s.writeByte(static_cast<std::uint8_t>(item.Mode));
  s.writeByte(item.ColorR);
  s.writeByte(item.ColorG);
  s.writeByte(item.ColorB);
  s.writeByte(item.Font);
  link::WriteShortText(s, item.Context);
}

void ReadScrollMessage(std::span<const std::uint8_t> body, store::TScrollTextItem& item) {
  link::ByteReader r(body);
  store::TScrollTextItem read;
  // Only byte 1 means left to right; any other value, 0 included, reads as right to left.
  read.Mode = link::ReadByte(r) == 1 ? store::TTextScrollMode::tsmLeftToRight
                                     : store::TTextScrollMode::tsmRightToLeft;
  read.ColorR = link::ReadByte(r);
  read.ColorG = link::ReadByte(r);
  read.ColorB = link::ReadByte(r);
  read.Font = link::ReadByte(r);
  read.Context = link::ReadShortText(r);
  // Fields are read into a local item first, so if a read raises, the caller's item is left as it
  // was.
  item = std::move(read);
}

// ---- clerks ----------------------------------------------------------------------

void WriteClerk(link::MemoryStream& s, const store::TCashierItem& clerk) {
  link::WriteShortText(s, clerk.JOBNO);
  link::WriteShortText(s, clerk.CNAME);
  link::WriteBCD(s, 4, clerk.PWD, "PWD");
}

void ReadClerk(std::span<const std::uint8_t> body, store::TCashierItem& clerk) {
  link::ByteReader r(body);
  std::string jobNo = link::ReadShortText(r);
  std::string name = link::ReadShortText(r);
  const auto pwd = static_cast<std::int32_t>(link::ReadBCD(r, 4));
  clerk.JOBNO = std::move(jobNo);
  clerk.CNAME = std::move(name);
  clerk.PWD = pwd;
}

void requireValidClerk(const store::TCashierItem& clerk) {
  if (!link::isValidRecordNo(clerk.CID))
    throw Exception::fromCatalog(mainconsts::Id::err_clerk_number_range, clerk.CID);
  if (clerk.PWD < 0 || clerk.PWD > 99999999)
    throw Exception::fromCatalog(mainconsts::Id::err_clerk_password_range, clerk.CID);
}

bool saveClerk(store::TCashierItems& clerks, const store::TCashierItem& clerk) {
  // A CID of 0 returns before the checks, so it never raises.
  if (clerk.CID == 0) return false;
  requireValidClerk(clerk);
  store::limits::CNAME.check(clerk.CNAME);
  store::limits::JOBNO.check(clerk.JOBNO);
  store::findOrAddCashier(clerks, clerk.CID) = clerk;
  return true;
}

bool deleteClerk(store::TCashierItems& clerks, std::int32_t cid) {
  // Only the first clerk with that CID is erased.
  const auto it = std::find_if(clerks.begin(), clerks.end(), [&](const auto& c) { return c.CID == cid; });
  if (it == clerks.end()) return false;
  clerks.erase(it);
  return true;
}

// ---- download jobs -----------------------------------------------------------------

void TDownloadLOGOThread::BeforeRun() { Logos = jobLogos(data()); }

std::uint32_t TDownloadLOGOThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  stream.write(Logos->Logos[index]);
  return static_cast<std::uint32_t>(index + 1);
}

std::uint32_t TDownloadSCROLLMSGThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  WriteScrollMessage(stream, Config->ScrollTextConfig.Items(index));
  return static_cast<std::uint32_t>(index + 1);
}

std::uint32_t TDownloadMediaCTRLThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  // Index 0, 1 and 2 become records 1, 2 and 3, in the same order StoreRecord reads them back.
  const std::uint8_t values[3] = {Config->MSGIdle.load(), Config->JPGIdle.load(), Config->MediaMode.load()};
  stream.writeByte(values[index]);
  return static_cast<std::uint32_t>(index + 1);
}

void TDownloadClerkThread::BeforeRun() {
  TDownloadItemsThread::BeforeRun();
  // Every clerk is checked before the first record, so one bad CID or password stops the job
  // before anything is sent.
  for (const auto& clerk : Config->CashierItems) requireValidClerk(clerk);
}

std::uint32_t TDownloadClerkThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  const auto& clerk = Config->CashierItems[index];
  WriteClerk(stream, clerk);
  // The record number is the CID, not the position in the list.
  return static_cast<std::uint32_t>(clerk.CID);
}

// ---- receive jobs ------------------------------------------------------------------

void TUploadSettingsRecordsThread::BeforeRun() {
  // Logo receives fill a TLOGOConfig; the other three files write into the settings object.
  if (FileNo == link::kFileLogo) {
    Logos = jobLogos(data());
  } else {
    Config = jobConfig(data());
  }
}

void TUploadSettingsRecordsThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                                 bool& Continue) {
  TUploadFileToMemoThread::ReceiveRecord(recordNo, image, Continue);
  // StoreRecord's answer replaces whatever the base set in Continue.
  Continue = StoreRecord(recordNo, image.subspan(link::kRecordHeadSize));
}

bool TUploadSettingsRecordsThread::StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body) {
  // Record 0 is never written by the station; it is ignored rather than
  // kept as an item that would later go out as the end marker.
  switch (FileNo) {
    case link::kFileLogo:
      // Any number above kCount ends the transfer. A non-empty body still goes through setLogo's
      // size and format checks.
      if (recordNo > store::TLOGOConfig::kCount) return false;
      if (recordNo >= 1 && !body.empty())
        setLogo(*Logos, static_cast<int>(recordNo), {body.begin(), body.end()});
      return true;
    case link::kFileScrollMessage:
      if (recordNo > store::TScrollTextConfig::kCount) return false;
      if (recordNo >= 1) ReadScrollMessage(body, scrollItem(*Config, recordNo));
      return true;
    case link::kFileMediaControl: {
      // Record 0, or any record above 3, ends this transfer; the other files just skip record 0.
      if (recordNo < 1 || recordNo > 3) return false;
      link::ByteReader r(body);
      const std::uint8_t v = link::ReadByte(r);
      (recordNo == 1 ? Config->MSGIdle : recordNo == 2 ? Config->JPGIdle : Config->MediaMode) = v;
      return true;
    }
    default:  // clerks
      if (recordNo >= 1) {
        // The record number becomes the CID; ReadClerk then fills JOBNO, CNAME and PWD.
        store::TCashierItem clerk{static_cast<std::int32_t>(recordNo), 0, {}, {}};
        ReadClerk(body, clerk);  // decoded whole before it changes the list
        // A clerk with that CID is replaced, otherwise one is added. Clerks the scale does not
        // send stay in the list.
        store::findOrAddCashier(Config->CashierItems, clerk.CID) = std::move(clerk);
      }
      return true;
  }
}

}  // namespace steelyard::content

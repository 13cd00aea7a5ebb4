/*
 * Stores, reads and sends PLU pictures, held in XBAS_PLU_GRAPH by PLUNO. putPicture replaces a
 * PLU's picture in one transaction with an audit entry, while pluPicture and deletePicture read
 * and remove it. Two download jobs feed picture bodies to the link, one from the library rows of
 * group 0 and the scale's groups, one from files named by PLU number. Both measure every picture
 * against kMaxPictureBytes: the library job only logs the larger ones and leaves them out, while
 * the file job refuses its whole run before sending.
 */
#include "core/content/plu_pictures.h"

#include <SQLiteCpp/Column.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/content/media_records.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/audit_trail.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

using mainconsts::Id;

void requirePictureSize(std::int64_t pluNo, std::uint64_t size) {
  // Accepts 1 to kMaxPictureBytes bytes inclusive, so an empty picture is refused as well, naming
  // the PLU and the size.
  if (size < 1 || size > kMaxPictureBytes)
    throw Exception::fromCatalog(Id::err_picture_size, static_cast<long long>(pluNo),
                                 static_cast<long long>(size));
}

std::int64_t pictureFilePluNo(const std::filesystem::path& file) {
  const std::string stem = file.stem().string();
  std::int64_t n = 0;
  const auto [p, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), n);
  // Only a stem that is wholly a decimal integer and a valid record number counts: "1234.bmp"
  // gives 1234, while "12a.bmp" or "x.png" give 0, which callers read as no PLU.
  if (stem.empty() || ec != std::errc() || p != stem.data() + stem.size() || !link::isValidRecordNo(n))
    return 0;
  return n;
}

void putPicture(store::Connection& c, std::int64_t pluNo, std::span<const std::uint8_t> bytes) {
  requirePictureSize(pluNo, bytes.size());
  if (!pictureFormatOf(bytes)) throw Exception::fromCatalog(mainconsts::Id::err_picture_format_unknown);
  // The delete, the insert and the audit entry share one transaction, committed only after the
  // audit entry is written.
  store::TransactionGuard tx(c);
  deletePicture(c, pluNo);
  auto& ins = c.statement("insert into XBAS_PLU_GRAPH(PLUNO, GRAPH) values(?, ?)");
  ins.bind(1, pluNo);
  ins.bind(2, bytes.data(), static_cast<int>(bytes.size()));
  ins.exec();
  ins.reset();
  const std::string subject = std::to_string(pluNo), detail = "BYTES: " + std::to_string(bytes.size());
  store::recordAudit(c, {.kind = store::AuditKind::Image,
                         .subject = subject,
                         .action = "put",
                         .detail = detail,
                         .pluNo = pluNo});
  tx.commit();
}

void deletePicture(store::Connection& c, std::int64_t pluNo) {
  auto& del = c.statement("delete from XBAS_PLU_GRAPH where PLUNO = ?");
  del.bind(1, pluNo);
  del.exec();
  del.reset();
}

std::optional<std::vector<std::uint8_t>> pluPicture(store::Connection& c, std::int64_t pluNo) {
  auto& q = c.statement("select GRAPH from XBAS_PLU_GRAPH where PLUNO = ? and GRAPH is not null");
  q.bind(1, pluNo);
  std::optional<std::vector<std::uint8_t>> out;
  if (q.executeStep()) {
    const SQLite::Column col = q.getColumn(0);
    const auto* p = static_cast<const std::uint8_t*>(col.getBlob());
    out.emplace(p, p + col.getBytes());
  }
  // Reset after reading so the cached statement keeps no row between calls; no row, or a null
  // GRAPH, leaves the result empty.
  q.reset();
  return out;
}

// ---- from the picture library ----------------------------------------------------

namespace {
// The placeholders are the scale number, a comparison and the limit: QueryText sends lengths <=
// the limit and Prepare reports lengths > it, so each non-null library picture lands in exactly
// one of the two.
constexpr const char* kLibraryRows =
    "from XBAS_PLU_GRAPH A inner join XBAS_PLU_MAIN B on A.PLUNO = B.PLUNO left join XBAS_SCALE_GROUP C on "
    "B.GRPNO = C.GRPNO where ((B.GRPNO = 0) or (C.GRPNO is not null and C.SCALENO = {})) and (A.GRAPH is not "
    "null) and (length(A.GRAPH) {} {})";
}

std::string TDownloadPLUIMGThread::QueryText() {
  return "select A.* " + fmt::format(fmt::runtime(kLibraryRows), scaleNo(), "<=", kMaxPictureBytes) +
         " order by A.PLUNO";
}

void TDownloadPLUIMGThread::Prepare() {
  // The pictures the limit keeps at home are named in the run log.
  SQLite::Statement tooLarge(Conn.db(),
                             "select A.PLUNO, length(A.GRAPH) " +
                                 fmt::format(fmt::runtime(kLibraryRows), scaleNo(), ">", kMaxPictureBytes) +
                                 " order by A.PLUNO");
  while (tooLarge.executeStep()) {
    try {
      // Every row here is above the limit, so the check always throws; its message goes to the run
      // log and the loop moves on to the next picture.
      requirePictureSize(tooLarge.getColumn(0).getInt64(), tooLarge.getColumn(1).getInt64());
    } catch (const Exception& e) {
      postMessage(e.what());
    }
  }
  TDownloadDBFileThread::Prepare();
}

void TDownloadPLUIMGThread::EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo,
                                      std::size_t& bodyLength) {
  const std::int64_t pluNo = Query->getColumn("PLUNO").getInt64();
  link::requireValidRecordNo(pluNo);
  const SQLite::Column graph = Query->getColumn("GRAPH");
  // The stored bytes become the record body unchanged, and the body length is read as the stream
  // position after the write.
  stream.write(static_cast<const std::uint8_t*>(graph.getBlob()), static_cast<std::size_t>(graph.getBytes()));
  recordNo = static_cast<std::uint32_t>(pluNo);
  bodyLength = stream.position();
}

// ---- from picture files ------------------------------------------------------------

TDownloadPLUIMGFileThread::TDownloadPLUIMGFileThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                     jobs::JobValue Param)
    : TCaptionedJob(std::move(IP), ScaleNo, std::move(Data), std::move(Param)) {
  // Files stays empty when the job's data holds no PictureFiles.
  if (const auto files = this->data().object<PictureFiles>()) Files = *files;
}

void TDownloadPLUIMGFileThread::Prepare() {
  // Every file is checked before any is sent: a name that is no PLU number, an unreadable size or
  // a size out of range stops the job with that refusal.
  for (const auto& file : Files) {
    const std::int64_t pluNo = pictureFilePluNo(file);
    if (pluNo == 0) throw Exception::fromCatalog(Id::err_picture_file_name, file.string());
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw Exception::fromCatalog(Id::sys_file_open_error, file.string(), ec.message());
    requirePictureSize(pluNo, size);
  }
  TDownloadFileDocumentThread::Prepare();
}

void TDownloadPLUIMGFileThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                           std::size_t& bodyLength) {
  // RecordIndex counts from 1; outside 1 to Files.size() nothing is written.
  if (RecordIndex < 1 || RecordIndex > static_cast<int>(Files.size())) return;
  const auto& file = Files[static_cast<std::size_t>(RecordIndex - 1)];
  const std::int64_t pluNo = pictureFilePluNo(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception::fromCatalog(Id::sys_file_open_error, file.string(), std::strerror(errno));
  char buf[16384];
  // A short final read sets failbit while gcount still holds its bytes, so the loop writes them
  // before it stops.
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    stream.write(reinterpret_cast<const std::uint8_t*>(buf), static_cast<std::size_t>(in.gcount()));
  // The file may have changed since it was checked.
  requirePictureSize(pluNo, stream.position());
  recordNo = static_cast<std::uint32_t>(pluNo);
  bodyLength = stream.position();
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

}  // namespace steelyard::content

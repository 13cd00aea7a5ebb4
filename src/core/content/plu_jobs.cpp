#include "core/content/plu_jobs.h"

#include <SQLiteCpp/Column.h>

#include <algorithm>
#include <chrono>
#include <typeinfo>

#include <fmt/format.h>

#include "core/content/station_config.h"
#include "core/i18n/mainconsts.h"
#include "core/link/codec.h"
#include "core/store/scale_watermark.h"

namespace steelyard::content {

using mainconsts::Id;

// ---- TDownloadPLUThread ------------------------------------------------------------

bool TDownloadPLUThread::CanBatchWrite() {
  // A job that can send an image builds it once connected (Work), when the
  // version is known: asked before that, it answers no rather than connect
  // to the scale an extra time to learn it.
  if (scaleVersion() == 0 && SharesImage()) return false;
  if (scaleVersion() == 0) {
    ConnectOrRaise();
    client().Close();
  }
  return scaleVersion() >= plu_version::BlockWrite;
}

void TDownloadPLUThread::BeforeRun() {
  // The rows are read on SQLite's own interface (PluRows), not through Query.
  if (!Conn.isOpen()) Conn = databaseOf(data())->openConnection();
  rows_.emplace(Conn, QueryText());
  BarcodeQuery = std::make_unique<SQLite::Statement>(
      Conn.db(), "select PLUNO, BCD from XBAS_PLU_BCD where PLUNO >= ? order by PLUNO, BCD");
  barcodesFrom_.reset();
  formats_ = pluWireFormats(*stationConfig());
}

void TDownloadPLUThread::AfterRun() {
  BarcodeQuery.reset();
  rows_.reset();
  TDownloadDBFileThread::AfterRun();
}

void TDownloadPLUThread::rewind() {
  rows_->rewind();
  barcodesFrom_.reset();
}

void TDownloadPLUThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                    std::size_t& bodyLength) {
  if (!rows_->next()) {
    // A statement left on a row keeps its read snapshot, and the watermark
    // written next could not commit over another job's write.
    BarcodeQuery->reset();
    return;
  }
  try {
    EncodeRow(stream, recordNo, bodyLength);
  } catch (const Exception& e) {
    raiseRowError(e, row_.PLUNO);  // the key is the first column read
  }
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

// The rows come ascending by PLUNO, so one scan over the barcodes ordered
// the same way serves them all; it starts again only where the rows go back
// (a row repeated keeps the barcodes it has).
void TDownloadPLUThread::readBarcodes() {
  const std::int64_t pluNo = row_.PLUNO;
  if (barcodesFrom_ == pluNo) return;
  if (!barcodesFrom_ || pluNo < *barcodesFrom_) {
    BarcodeQuery->reset();
    BarcodeQuery->bind(1, pluNo);
    barcodeRow_ = BarcodeQuery->executeStep();
  }
  barcodesFrom_ = pluNo;
  while (barcodeRow_ && BarcodeQuery->getColumn(0).getInt64() < pluNo)
    barcodeRow_ = BarcodeQuery->executeStep();
  std::size_t n = 0;
  for (; barcodeRow_ && BarcodeQuery->getColumn(0).getInt64() == pluNo;
       barcodeRow_ = BarcodeQuery->executeStep()) {
    const SQLite::Column bcd = BarcodeQuery->getColumn(1);
    if (n == row_.barcodes.size()) row_.barcodes.emplace_back();
    row_.barcodes[n++].assign(bcd.getText(), static_cast<std::size_t>(bcd.getBytes()));
  }
  row_.barcodes.resize(n);  // keeps the strings' storage for the next row
}

void TDownloadPLUThread::EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo,
                                   std::size_t& bodyLength) {
  rows_->read(row_);
  readBarcodes();
  link::requireValidRecordNo(row_.PLUNO);
  encodePlu(row_, ProtocolVersion(), formats_, stream);
  recordNo = static_cast<std::uint32_t>(row_.PLUNO);
  bodyLength = stream.position();
  HighestRVer = std::max(HighestRVer.value_or(row_.RVER), row_.RVER);
  if (noting_) noting_->push_back(recordNo);
}

// The image, the highest row version it carries and its record numbers,
// noted once for every job that sends it.
struct TDownloadPLUThread::Image {
  link::MemoryStream bytes;
  std::optional<std::int64_t> highestRVer;
  std::vector<std::int64_t> recordNos;
};

std::string TDownloadPLUThread::imageKey() {
  std::string key =
      fmt::format("{}|{}|{}|", typeid(*this).name(), ProtocolVersion(), RVerThreshold().value_or(-1));
  auto& groups = Conn.statement("select GRPNO from XBAS_SCALE_GROUP where SCALENO = ? order by GRPNO");
  groups.tryReset();
  groups.bind(1, scaleNo());
  while (groups.executeStep()) key += std::to_string(groups.getColumn(0).getInt64()) + ",";
  return key;
}

std::shared_ptr<const TDownloadPLUThread::Image> TDownloadPLUThread::buildImage() {
  auto made = std::make_shared<Image>();
  HighestRVer.reset();
  noting_ = &made->recordNos;
  std::shared_ptr<const link::MemoryStream> built;
  try {
    built = TDownloadDBFileThread::BuildImage();
  } catch (...) {
    noting_ = nullptr;
    throw;
  }
  noting_ = nullptr;
  if (!built) return nullptr;
  made->bytes = std::move(*std::const_pointer_cast<link::MemoryStream>(built));
  made->highestRVer = HighestRVer;
  return made;
}

std::shared_ptr<const link::MemoryStream> TDownloadPLUThread::BuildImage() {
  const auto image = SharesImage() && jobShare()
                         ? jobShare()->obtain<Image>(imageKey(), [this] { return buildImage(); })
                         : buildImage();
  if (!image) return nullptr;
  HighestRVer = image->highestRVer;
  imageRecordNos_ = std::shared_ptr<const std::vector<std::int64_t>>(image, &image->recordNos);
  return std::shared_ptr<const link::MemoryStream>(image, &image->bytes);
}

bool TDownloadPLUThread::sendsImage() {
  return SharesImage() && (jobShare() != nullptr || batchWrite());
}

int TDownloadPLUThread::RecordCount() {
  // A job sharing an image counts its records once it has the image: a run
  // of a thousand scales would otherwise count the same rows a thousand times.
  return SharesImage() && jobShare() ? 0 : TDownloadDBFileThread::RecordCount();
}

void TDownloadPLUThread::Work() {
  // The jobs of a run send one image, encoded once for the scales that get
  // the same rows, and a block goes out whole: either is encoded now, when
  // the version it depends on is known. A job alone in its run sends record
  // by record straight from the rows, each encoded while the scale takes in
  // the one before, so the first record leaves at once.
  if (!PreparedImage && sendsImage()) {
    PreparedImage = BuildImage();
    if (!PreparedImage) throw jobs::EJobStopped();
  }
  note().plus.clear();
  const bool notesPlus = SharesImage() && !MovesWatermark();
  if (PreparedImage && SharesImage()) {
    RecordTotal = static_cast<int>(imageRecordNos_->size());
    note().records = RecordTotal;
    if (notesPlus) note().plus.assign(imageRecordNos_->begin(), imageRecordNos_->end());
  }
  if (!PreparedImage) HighestRVer.reset();
  noting_ = !PreparedImage && notesPlus ? &note().plus : nullptr;
  Transfer();
  noting_ = nullptr;
  // Only a completed transfer moves the watermark; a bare address has none.
  // The transfer's row commits with it.
  if (MovesWatermark() && scaleNo() > 0 && HighestRVer) {
    note().rverFrom = RVerThreshold();
    note().rverTo = HighestRVer;
    commitWithTransfer(
        Conn, [this](store::Connection& c) { store::setScaleWatermark(c, scaleNo(), *HighestRVer); });
  }
}

// ---- the PLU job classes -----------------------------------------------------------

std::string TDownloadPLUAllThread::QueryText() {
  return fmt::format(
      "select A.* from XBAS_PLU_MAIN A left join XBAS_SCALE_GROUP C on A.GRPNO = C.GRPNO where A.GRPNO = 0 "
      "or "
      "(C.GRPNO is not null and C.SCALENO = {}) order by A.PLUNO",
      scaleNo());
}

std::string TDownloadPLUSelectedThread::QueryText() {
  return fmt::format(
      "select A.* from XBAS_PLU_MAIN A inner join XBAS_PLU_SELECT B on A.PLUNO = B.PLUNO left join "
      "XBAS_SCALE_GROUP "
      "C on A.GRPNO = C.GRPNO where A.GRPNO = 0 or (C.GRPNO is not null and C.SCALENO = {}) order by A.PLUNO",
      scaleNo());
}

std::string TDownloadPLUUpdateThread::JobCaption() {
  return std::string(mainconsts::text(Id::str_threadcaption_downloadplu_update));
}

void TDownloadPLUUpdateThread::BeforeRun() {
  // The scale's own watermark, read before the query is made.
  Conn = databaseOf(data())->openConnection();
  RVer = scaleNo() > 0 ? store::scaleWatermark(Conn, scaleNo()) : std::nullopt;
  TDownloadPLUThread::BeforeRun();
}

std::string TDownloadPLUUpdateThread::QueryText() {
  const std::string changed = RVer ? fmt::format("A.RVER > {} and ", *RVer) : std::string();
  return fmt::format(
      "select A.* from XBAS_PLU_MAIN A left join XBAS_SCALE_GROUP C on A.GRPNO = C.GRPNO where {}"
      "(A.GRPNO = 0 or (C.GRPNO is not null and C.SCALENO = {})) order by A.PLUNO",
      changed, scaleNo());
}

void TDownloadPLUMergeThread::Transfer() {
  RecordIndex = 1;
  rewind();
  link::ScaleMergeWriteFile(client(), FileNo(), ProtocolVersion(),
                            PreparedImage ? stopAwareSupplier(link::fileImageSupplier(PreparedImage->bytes()))
                                          : stopAwareSupplier());
  if (terminated()) throw jobs::EJobStopped();
}

bool TDownloadPLUAllTestThread::ShouldRetry(int /*stage*/) {
  RecordIndex = 1;
  client().Close();
  rewind();
  return sleepUnlessTerminated(std::chrono::milliseconds(3000));
}

}  // namespace steelyard::content

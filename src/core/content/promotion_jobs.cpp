/*
 * Holds the promotion download and upload jobs, which move XBAS_PLU_MMX rows with MMXTYP 0 to and
 * from the scale's promotion file, plus the function-switch jobs. The download orders rows by PLU,
 * and NextRecord and EncodeRow gather each run of rows with the same PLUNO into one
 * PromotionRecord for encodePromotion. Because gathering steps one row past each group, onRow_
 * records that Query already stands on the next group's first row. The upload decodes each record
 * and inserts one row per entry. The switch jobs send a four-byte parameter record whose record
 * number comes from the virtual SwitchRecord.
 */
#include "core/content/promotion_jobs.h"

#include <SQLiteCpp/Column.h>

#include <stdexcept>

#include "core/content/plu_table.h"
#include "core/link/codec.h"
#include "core/link/scale_ops.h"

namespace steelyard::content {

using mainconsts::Id;

// ---- TDownloadPLUMMXThread -----------------------------------------------------------

std::string TDownloadPLUMMXThread::QueryText() {
  // Ordering by PLUNO keeps each PLU's rows together, which EncodeRow's grouping loop depends on.
  // ROWID keeps the entries in the order they were stored.
  return "select * from XBAS_PLU_MMX where MMXTYP = 0 order by PLUNO, ROWID";
}

int TDownloadPLUMMXThread::RecordCount() {
  // Counts distinct PLUs rather than rows, since each PLU becomes one record. It gives 0 when the
  // query returns no row.
  SQLite::Statement count(
      Conn.db(), "select count(1) as CNT from (select distinct PLUNO from XBAS_PLU_MMX where MMXTYP = 0) A");
  return count.executeStep() ? count.getColumn(0).getInt() : 0;
}

void TDownloadPLUMMXThread::BeforeRun() {
  TDownloadDBFileThread::BeforeRun();
  // The lookup needs Query, so it comes after the base call. It is done once instead of for every
  // row.
  pluColumn_ = Query->getColumnIndex("PLUNO");
}

void TDownloadPLUMMXThread::rewind() {
  TDownloadDBFileThread::rewind();
  // A stale onRow_ would make the next record start from a row left over from before the rewind.
  onRow_ = false;
}

void TDownloadPLUMMXThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                       std::size_t& bodyLength) {
  // When onRow_ is already set, EncodeRow has stepped onto this group's first row, and stepping
  // again would skip it. isDone keeps a finished statement from being stepped.
  if (!onRow_ && !Query->isDone()) onRow_ = Query->executeStep();
  if (!onRow_) return;
  // Read before EncodeRow because EncodeRow steps ahead; this way an error names the PLU whose
  // rows failed.
  const std::int64_t pluNo = Query->getColumn(pluColumn_).getInt64();
  try {
    EncodeRow(stream, recordNo, bodyLength);
  } catch (const Exception& e) {
    // Query may be stopped partway through a group, so the flag is cleared rather than kept.
    onRow_ = false;
    raiseRowError(e, pluNo);
  }
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

void TDownloadPLUMMXThread::EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo,
                                      std::size_t& bodyLength) {
  // Example: rows for PLU 5, 5 and 7 give one record for PLU 5 with two entries. Query is left on
  // the PLU 7 row with onRow_ true, and that row starts the next call. The record number is
  // checked before any row is read.
  record_.PLUNO = Query->getColumn(pluColumn_).getInt64();
  link::requireValidRecordNo(record_.PLUNO);
  record_.entries.clear();
  // Columns are looked up by name on every row, and only the PLUNO position is cached.
  do {
    PromotionEntry& e = record_.entries.emplace_back();
    e.SUBTYPE = Query->getColumn("SUBTYPE").getInt64();
    e.DISCRAT = amountOfColumn(Query->getColumn("DISCRAT"));
    e.MMXPRC = amountOfColumn(Query->getColumn("MMXPRC"));
    e.BeginDate = parsePromotionDate(Query->getColumn("BDAT").getString());
    e.EndDate = parsePromotionDate(Query->getColumn("EDAT").getString());
    e.BeginTime = parsePromotionTime(Query->getColumn("BTIME").getString());
    e.EndTime = parsePromotionTime(Query->getColumn("ETIME").getString());
    onRow_ = Query->executeStep();
  } while (onRow_ && Query->getColumn(pluColumn_).getInt64() == record_.PLUNO);
  encodePromotion(record_, stream);
  recordNo = static_cast<std::uint32_t>(record_.PLUNO);
  // The body length is the stream's position after encoding.
  bodyLength = stream.position();
}

void TDownloadPLUMMXThread::Work() {
  // The scale merges nothing: what it held before goes first, so a row says
  // the download began before the scale is left with none.
  recordBegun();
  // The file is deleted on each run of Work, before the base writes the records.
  link::ScaleDeleteFile(client(), FileNo(), link::kSelectorSpecific);
  TDownloadDBFileThread::Work();
}

// ---- TUploadFilePLUMMXToDatabaseThread ---------------------------------------------

void TUploadFilePLUMMXToDatabaseThread::GetTableAndKey(std::string& Table, std::string& Key) {
  Table = "XBAS_PLU_MMX";
  Key = "PLUNO";
}

void TUploadFilePLUMMXToDatabaseThread::StoreRecord(std::uint32_t recordNo,
                                                    std::span<const std::uint8_t> body) {
  // Each entry becomes its own row with MMXTYP fixed at 0; a record with no entries inserts
  // nothing. Amounts are stored as decimal text, and dates and times in formatDate and formatTime
  // form.
  const PromotionRecord record = decodePromotion(recordNo, body);
  auto& ins = Conn.statement(
      "insert into XBAS_PLU_MMX(MMXTYP, SUBTYPE, PLUNO, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME) values "
      "(0, "
      ":SUBTYPE, :PLUNO, :DISCRAT, :MMXPRC, :BDAT, :EDAT, :BTIME, :ETIME)");
  for (const PromotionEntry& e : record.entries) {
    ins.bind(":SUBTYPE", e.SUBTYPE);
    ins.bind(":PLUNO", record.PLUNO);
    ins.bind(":DISCRAT", e.DISCRAT.toString());
    ins.bind(":MMXPRC", e.MMXPRC.toString());
    ins.bind(":BDAT", link::formatDate(e.BeginDate));
    ins.bind(":EDAT", link::formatDate(e.EndDate));
    ins.bind(":BTIME", link::formatTime(e.BeginTime));
    ins.bind(":ETIME", link::formatTime(e.EndTime));
    ins.exec();
    // Reset after each insert so the same kept statement can be bound again for the next entry.
    ins.reset();
  }
}

// ---- the function switches -----------------------------------------------------------

namespace {
// Text that is not a number switches the function off. Exceptions other than invalid_argument
// propagate to the caller.
bool switchedOn(const jobs::JobValue& data) {
  try {
    return data.toInt() > 0;
  } catch (const std::invalid_argument&) {
    return false;
  }
}
}  // namespace

std::vector<std::uint8_t> functionSwitchBody(bool on) {
  // The order of these writes is the record's layout.
  link::MemoryStream s;
  link::WriteShortText(s, {});  // name
  link::WriteByte(s, 1);        // item type: yes/no
  link::WriteFlag(s, on);
  link::WriteShortText(s, {});  // option text
  return s.release();
}

TEnablePLUMMXFuncThread::TEnablePLUMMXFuncThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                 jobs::JobValue Param)
    : TDownloadThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      On(switchedOn(this->data())) {}

std::string TEnablePLUMMXFuncThread::JobCaption() {
  return std::string(mainconsts::text(Id::str_threadcaption_enableplummx));
}

void TEnablePLUMMXFuncThread::Work() {
  // Cleared first so that a repeated Work does not append a second body after the first.
  workStream().clear();
  workStream().append(functionSwitchBody(On));
  // The record number is virtual, so the allowance and discount jobs reuse this Work with 44 and
  // 45. The protocol version is a constant rather than one read from the scale.
  link::ScaleWriteRecord(client(), link::kFileParameters, SwitchRecord(), link::kStationProtocolVersion,
                         std::span(workStream().data(), workStream().size()));
  SetProgress(100);
}

}  // namespace steelyard::content

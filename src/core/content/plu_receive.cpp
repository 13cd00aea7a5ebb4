/*
 * Stores each decoded record of a scale's PLU file as a whole row with its barcodes. Each PLU is
 * noted in a batch audit, and one audit row naming the scale's address and the record count is
 * written before commit.
 */
#include "core/content/plu_receive.h"

#include <fmt/format.h>

#include "core/content/plu_audit.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_table.h"
#include "core/i18n/mainconsts.h"
#include "core/link/scale_files.h"

namespace steelyard::content {

void TUploadFilePLUToDatabaseThread::GetTableAndKey(std::string& Table, std::string& Key) {
  Table = "XBAS_PLU_MAIN";
  Key = "PLUNO";
}

void TUploadFilePLUToDatabaseThread::StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body) {
  // ProtocolVersion selects the record layout that the body is decoded from.
  const PluRecord plu = decodePlu(recordNo, body, ProtocolVersion());
  // replacePlu deletes the row again (already gone) and the old barcodes.
  replacePlu(Conn, plu);
  trail_.note(plu);
}

void TUploadFilePLUToDatabaseThread::BeforeCommit() {
  trail_.record(Conn, PluChange::Receive, ip(), fmt::format("RECORDS: {}", trail_.count()));
}

}  // namespace steelyard::content

#include "core/content/plu_receive.h"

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
  // replacePlu deletes the row again (already gone) and the old barcodes.
  replacePlu(Conn, decodePlu(recordNo, body, ProtocolVersion()));
}

}  // namespace steelyard::content

/*
 * Feeds the item download record by record through WriteItem, and hands the file the receive has
 * collected to ReadImage.
 */
#include "core/content/item_jobs.h"

namespace steelyard::content {

void TDownloadItemsThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) {
  if (RecordIndex > RecordTotal) return;  // record number stays 0: the end
  // RecordIndex counts from 1, so the item index is one less.
  recordNo = WriteItem(static_cast<std::size_t>(RecordIndex - 1), stream);
  bodyLength = stream.size();
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

void TUploadItemsThread::Work() {
  workStream().clear();
  TUploadFileToMemoThread::Work();
  ReadImage(workStream().bytes());
}

}  // namespace steelyard::content

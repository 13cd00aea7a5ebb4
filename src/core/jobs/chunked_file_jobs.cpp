/*
 * Sends a file to a scale as a series of fixed-size chunk records in a download job. Prepare opens
 * the source file before the base preparation; RecordCount measures it and fixes the chunk count;
 * NextRecord reads the chunk for the current RecordIndex, numbers it and passes it on to the base.
 * ShouldRetry rewinds the file for another attempt, and Cleanup closes it after the base cleanup.
 */
#include "core/jobs/chunked_file_jobs.h"

#include <cerrno>
#include <cstring>

#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {

TDownloadZIPFileTThread::TDownloadZIPFileTThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadFileDocumentThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      SourceFileName(this->data().isText() ? this->data().toText() : std::string()) {}

void TDownloadZIPFileTThread::Prepare() {
  SourceFile = std::make_unique<std::ifstream>(SourceFileName, std::ios::binary);
  if (!*SourceFile) {
    // errno is saved before the stream is released.
    const int err = errno;
    SourceFile.reset();
    throw Exception::fromCatalog(mainconsts::Id::sys_file_open_error, SourceFileName, std::strerror(err));
  }
  TDownloadFileDocumentThread::Prepare();
}

int TDownloadZIPFileTThread::RecordCount() {
  SourceFile->seekg(0, std::ios::end);
  fileSize_ = static_cast<std::uint64_t>(SourceFile->tellg());
  SourceFile->seekg(0, std::ios::beg);
  // Rounds up: a file of two and a half chunks gives 3 chunks, and an empty file gives 0.
  chunkCount_ = static_cast<int>((fileSize_ + kChunkSize - 1) / kChunkSize);
  return chunkCount_;
}

void TDownloadZIPFileTThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                         std::size_t& bodyLength) {
  const int i = RecordIndex;
  // Indexes run from 1 to chunkCount_; beyond that the record is left unset.
  if (i > chunkCount_) return;  // record number stays 0
  const bool last = i == chunkCount_;
  // The last chunk takes the remainder, which is a full chunk when the size is an exact multiple.
  const std::size_t size =
      last ? static_cast<std::size_t>(fileSize_ - static_cast<std::uint64_t>(kChunkSize) * (chunkCount_ - 1))
           : kChunkSize;
  stream.resize(size);
  SourceFile->read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(size));
  // A short read raises a stream read error.
  if (static_cast<std::size_t>(SourceFile->gcount()) != size) link::raiseStreamReadError();  // the file shrank
  // With three chunks, indexes 1 and 2 get 100000 and 100001, and the last, index 3, gets 110002.
  recordNo = static_cast<std::uint32_t>(last ? 109999 + i : 99999 + i);
  bodyLength = size;
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

bool TDownloadZIPFileTThread::ShouldRetry(int stage) {
  const bool retry = TDownloadFileDocumentThread::ShouldRetry(stage);
  if (retry && SourceFile) {
    // clear resets the eof or fail state left by earlier reads so that the seek and the next
    // attempt's reads work.
    SourceFile->clear();
    SourceFile->seekg(0, std::ios::beg);
  }
  return retry;
}

void TDownloadZIPFileTThread::Cleanup() {
  TDownloadFileDocumentThread::Cleanup();
  // The file is closed after the base cleanup.
  SourceFile.reset();
}

}  // namespace steelyard::jobs

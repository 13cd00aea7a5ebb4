/*
 * Opens the stream on a claimed temporary; commit flushes, closes and renames it over the target,
 * and the destructor deletes it when commit never finished.
 */
#include "core/exchange/export_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/i18n/error.h"
#include "core/i18n/temporary_file.h"

namespace steelyard::exchange {

namespace {

[[noreturn]] void failCreate(const std::string& path, int error) {
  throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, path, std::strerror(error));
}

}  // namespace

ExportFile::ExportFile(std::string path)
    : path_(std::move(path)), temporary_(i18n::claimTemporaryFor(path_)) {
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) failCreate(path_, errno);
}

ExportFile::~ExportFile() {
  if (committed_) return;
  out_.close();
  std::remove(temporary_.c_str());
}

void ExportFile::commit() {
  out_.flush();
  const bool written = static_cast<bool>(out_);
  out_.close();
  // The stream state is taken before close and checked again after it, so a failed flush or a
  // failed close both raise; errno falls back to EIO when it holds 0.
  if (!written || out_.fail()) failCreate(path_, errno ? errno : EIO);
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) failCreate(path_, errno);
  committed_ = true;
}

}  // namespace steelyard::exchange

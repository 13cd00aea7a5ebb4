#include "core/store/database_errors.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace steelyard::store {

namespace {

using mainconsts::Id;

// DB/MainData.db lies in the data folder's DB.
std::filesystem::path dataFolderOf(const std::filesystem::path& databaseFile) {
  const auto folder = databaseFile.parent_path();
  return folder.filename() == "DB" ? folder.parent_path() : folder;
}

// SQLite says only that it could not open the file; the system says why.
// The failure's own text is read only when the system has no reason: with no
// descriptor free, nothing but the open itself is tried.
Exception cannotOpen(const std::filesystem::path& databaseFile, const std::string& folder,
                     const std::exception& failure) {
  const int fd = ::open(databaseFile.c_str(), O_RDONLY | O_CLOEXEC);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  if (error == EMFILE || error == ENFILE)
    return Exception::fromCatalog(Id::err_store_db_too_many_files, folder);
  return Exception::fromCatalog(Id::err_store_db_cannot_open, folder, error ? std::strerror(error) : failure.what());
}

}  // namespace

std::optional<Exception> databaseFault(const std::exception& failure,
                                       const std::filesystem::path& databaseFile) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
  if (!sqlite) return std::nullopt;
  const std::string folder = dataFolderOf(databaseFile).string();
  switch (sqlite->getErrorCode() & 0xFF) {
    case SQLITE_BUSY:
      return Exception::fromCatalog(Id::err_store_db_locked, folder);
    case SQLITE_FULL:
      return Exception::fromCatalog(Id::err_store_db_full, folder);
    case SQLITE_IOERR:
      return Exception::fromCatalog(Id::err_store_db_io, folder);
    case SQLITE_READONLY:
      return Exception::fromCatalog(Id::err_store_db_readonly, folder);
    case SQLITE_CANTOPEN:
      return cannotOpen(databaseFile, folder, failure);
    default:
      return std::nullopt;
  }
}

}  // namespace steelyard::store

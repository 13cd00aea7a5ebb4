#pragma once
// One HTTP service per data folder: an exclusive flock on the folder's
// "api.lock", held for the life of the service (not the folder's data.lock,
// which guards one load-change-save at a time). The file holds the process
// id of its holder, for the message that refuses a second service.
#include <filesystem>

namespace steelyard::api {

class ServeLock {
 public:
  static constexpr const char* kFileName = "api.lock";

  // Raises err_api_already_serving (naming the holder's process) when
  // another service holds the folder, sys_file_create_error when the file
  // cannot be made.
  explicit ServeLock(const std::filesystem::path& folder);
  ~ServeLock();
  ServeLock(const ServeLock&) = delete;
  ServeLock& operator=(const ServeLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace steelyard::api

#pragma once
// The single-instance guard: an exclusive flock on a lock file in the data
// folder, held for the life of the process. A second process of the same
// data folder finds it taken.
#include <filesystem>

namespace steelyard::gui {

class SingleInstance {
 public:
  static constexpr const char* kFileName = "99B5978D-AD86-41CD-989B-A05B71DCE408.lock";

  explicit SingleInstance(const std::filesystem::path& folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool acquired() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace steelyard::gui

#pragma once
// The file an export writes: the bytes stream into a temporary beside the
// target, which replaces the target only when the export completes. A failed
// export (an unrepresentable character, a full disk) leaves no partial file
// and an existing file of that name as it was.
#include <fstream>
#include <string>

namespace steelyard::exchange {

class ExportFile {
 public:
  explicit ExportFile(std::string path);  // raises sys_file_create_error
  ~ExportFile();                          // removes the temporary unless committed
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  std::ostream& stream() { return out_; }
  void commit();  // flushes and renames; raises sys_file_create_error

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace steelyard::exchange

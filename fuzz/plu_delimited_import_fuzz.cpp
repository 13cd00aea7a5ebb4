// The delimited PLU import file (see plu_import_fuzz.h).
#include "plu_import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  steelyard::fuzz::importEveryRecord(data, size, false);
  return 0;
}

// The SQL client's dataset reader on arbitrary streams: it loads or raises
// the system's error; nothing crashes, reads past the bytes or allocates
// from a length the bytes do not back.
#include <cstddef>
#include <cstdint>

#include "core/i18n/error.h"
#include "core/sqlclient/dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto rows = steelyard::sqlclient::TXSQLClient::load({data, size});
    for (std::size_t r = 0; r < rows.recordCount(); ++r)
      for (std::size_t f = 0; f < rows.fields().size(); ++f) (void)rows.displayText(r, f);
  } catch (const steelyard::Exception&) {
  }
  return 0;
}

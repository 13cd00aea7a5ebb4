#pragma once
// The PLU import sources on arbitrary files: the first byte picks the code
// page, the separator, the header line and the special-information marker,
// the next two where the fixed-width fields lie; the rest is the file. A
// source gives every mapped value as valid UTF-8 or raises the system's
// error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/exchange/plu_import_source.h"
#include "core/i18n/codepage.h"
#include "core/i18n/error.h"
#include "fuzz_support.h"

namespace steelyard::fuzz {

inline void importEveryRecord(const std::uint8_t* data, std::size_t size, bool fixedWidth) {
  if (size < 3) return;
  const std::uint8_t flags = data[0];
  const char* codePage = flags & 0x80 ? "GBK" : "UTF-8";
  if (i18n::systemCodePage() != codePage) i18n::setSystemCodePage(codePage);  // setting it opens converters
  store::TImportConfig config;
  config.SourceIsWidthed = fixedWidth;
  config.SplitterIndex = flags & 0x0F;  // 15 lies outside the table
  config.FirstIgnore = flags & 0x10;
  if (flags & 0x20) config.DscStart = "#$";
  for (std::size_t i = 0; i < config.Items.size(); ++i) {
    store::TImportItem& item = config.Items[i];
    item.SetEnabled(true);
    item.Sequence = static_cast<std::int32_t>(i);
    item.Start = data[1] + static_cast<std::int32_t>(i) - 8;  // the first ones before the line
    item.Width = data[2] % 40 - 2;                            // some empty or negative
  }
  config.FileName = writeInput("import.txt", data + 3, size - 3);
  std::string value;
  try {
    const auto source = exchange::createImportSource(config);
    for (std::size_t r = 0; r < source->ImportRecordCount(); ++r) {
      if (!source->AcceptRecord(r)) continue;
      for (const store::TImportItem& item : config.Items) {
        if (!source->GetValue(item, value)) continue;
        try {
          (void)i18n::convert(value, "UTF-8", "UTF-8");
        } catch (const Exception&) {
          std::abort();  // a value that is not UTF-8
        }
      }
    }
  } catch (const Exception&) {
    // the system's error for a file it cannot read
  }
}

}  // namespace steelyard::fuzz

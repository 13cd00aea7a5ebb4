#pragma once
// Origins (XBAS_ADDR) and brands (XBAS_BAND) replaced from a text file of
// "CODE,NAME" lines in the system code page (UTF-8 with a byte-order mark
// is taken as UTF-8).
//
// A line that is blank or has no comma is skipped and takes no number; the
// others get RECNO 1, 2, ... in file order, the code before the first comma
// as it stands (not trimmed) and the name after it, at most 100 bytes of the
// file cut on a whole character (a second comma stays in the name). Both
// are stored as UTF-8.
//
// The whole file is one transaction: the old rows go and the new ones come
// together. A line that cannot be stored (bytes that are not text of the
// code page, a code already taken by an earlier line) stops the import with
// "第 N 行: reason" and leaves the table as it was. A file without a row
// to store empties the table only when the caller says so (allowEmpty);
// else it raises err_import_empty and the table stays.
#include <cstddef>
#include <string>

#include "core/content/table_files.h"
#include "core/store/connection.h"

namespace steelyard::exchange {

// The layout is content::kOriginFile or content::kBrandFile. Returns the
// number of rows stored. A file that cannot be read raises before the
// table is touched.
std::size_t importCodeTable(store::Connection& c, const content::TableFileLayout& layout,
                            const std::string& fileName, bool allowEmpty = false);

// The bytes a name may take in the import file.
inline constexpr std::size_t kCodeTableNameBytes = 100;

}  // namespace steelyard::exchange

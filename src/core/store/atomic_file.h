#pragma once
// Whole-file reads and atomic replacement of settings files: the bytes go to
// a temporary file in the same folder, which is flushed to disk and renamed
// over the target, so a crash or a failed write never damages the old file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/i18n/temporary_file.h"

namespace steelyard::store {

// The temporary file a save of `path` uses: "<path>.<pid>.tmp".
using i18n::temporaryPathFor;

// Creates the temporary with the mode of the file it replaces, or `mode`
// for a new file (the umask applies unless it is 0600; 0600 is always
// forced), writes, fsyncs, renames it over `path` and fsyncs the folder.
// Temporaries of `path` left by a crashed process are removed
// (i18n::claimTemporaryFor). False, with
// `path` untouched and no temporary left, on failure.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode = 0644);

// The content of a regular file of at most maxBytes; nullopt when it is
// missing, unreadable, not a regular file or larger, with errno saying which
// (ENOENT for a missing file).
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path, std::size_t maxBytes);

}  // namespace steelyard::store

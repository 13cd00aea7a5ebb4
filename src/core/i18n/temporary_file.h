#pragma once
// The temporary through which a writer replaces a file: "<path>.<pid>.tmp"
// beside it, renamed over the file once complete. Every writer that replaces
// a file so (settings and ini files, exports, received files, backups, the
// simulator's images) takes its temporary from claimTemporaryFor, so the
// temporary a process killed in the middle left behind goes with the next
// write of that file. Here, at the bottom of the core, so that every layer
// can use it.
#include <string>

namespace steelyard::i18n {

// The temporary a write of `path` by this process uses.
std::string temporaryPathFor(const std::string& path);

// temporaryPathFor(path), after removing the temporaries of `path` whose
// process is gone and a leftover of this process's own; a live process's
// temporary is its own.
std::string claimTemporaryFor(const std::string& path);

}  // namespace steelyard::i18n

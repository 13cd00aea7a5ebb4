#pragma once

namespace steelyard::cli {

// Drawing text (labels) and charts needs a Qt application: the off-screen
// one unless QT_QPA_PLATFORM names another. Qt's own notes
// ("QStandardPaths: XDG_RUNTIME_DIR not set") are no message of the
// station: only its critical and fatal ones reach stderr.
void ensureGuiApplication();

}  // namespace steelyard::cli

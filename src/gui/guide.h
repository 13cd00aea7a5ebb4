#pragma once
// The operator guide: one HTML page per language, installed under
// share/doc/steelyard/guide or built into the build tree's docs/guide.
#include <QDialog>
#include <filesystem>
#include <optional>
#include <string_view>

class QTextBrowser;

namespace steelyard::gui {

// The guide's page in language (else the English one) for the programs in
// programFolder; nothing when neither is there.
std::optional<std::filesystem::path> findGuidePage(const std::filesystem::path& programFolder,
                                                   std::string_view language);

// The guide inside the program, so that it reads on a machine without a
// browser: its pages and pictures from their folder, its links followed
// there; links to the web go to the system's browser.
class Tfrm_Guide : public QDialog {
  Q_OBJECT
 public:
  Tfrm_Guide(const std::filesystem::path& page, QWidget* parent = nullptr);
  QTextBrowser* browser() const { return txt_Guide; }

 private:
  QTextBrowser* txt_Guide;
};

}  // namespace steelyard::gui

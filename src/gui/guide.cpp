/*
 * Finds the guide's index.html and shows it in a dialog. findGuidePage tries the requested
 * language, then English, and for each language the installed root before the build tree, so an
 * installed page wins over a build tree's.
 */
#include "gui/guide.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <string>
#include <system_error>

#include "gui/texts.h"

namespace steelyard::gui {

namespace fs = std::filesystem;

std::optional<fs::path> findGuidePage(const fs::path& programFolder, std::string_view language) {
  const fs::path roots[] = {
      programFolder / ".." / "share" / "doc" / "steelyard" / "guide",  // installed (/usr/bin)
      programFolder / ".." / ".." / "docs" / "guide",                   // a build tree (build/src/gui)
  };
  for (const std::string_view wanted : {language, std::string_view("en")}) {
    for (const fs::path& root : roots) {
      const fs::path page = (root / std::string(wanted) / "index.html").lexically_normal();
      // The error_code form reports an unreadable path as not a file instead of throwing.
      std::error_code ec;
      if (fs::is_regular_file(page, ec)) return page;
    }
  }
  return std::nullopt;
}

Tfrm_Guide::Tfrm_Guide(const fs::path& page, QWidget* parent) : QDialog(parent) {
  setObjectName("frm_Guide");
  setWindowTitle(msg(mainconsts::Id::str_caption_tbtn_Help));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  txt_Guide = new QTextBrowser(this);
  txt_Guide->setObjectName("txt_Guide");
  txt_Guide->setOpenExternalLinks(true);
  // Relative links and pictures in the page resolve against this local file's folder.
  txt_Guide->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  layout->addWidget(txt_Guide);
  resize(900, 700);
}

}  // namespace steelyard::gui

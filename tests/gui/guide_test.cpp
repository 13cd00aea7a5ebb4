// Where the Help button finds the operator guide: installed beside /usr/bin,
// or built into the build tree; the station's language first, else English.
#include <gtest/gtest.h>
#include <QImage>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "gui/guide.h"

namespace steelyard::gui {
namespace {

namespace fs = std::filesystem;

class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs apart. Removing the folder first clears anything an
    // earlier run left behind.
    root_ = fs::temp_directory_path() / ("guide-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes a stub index.html under root_/guide/language, creating the folders on the way, and
  // returns its path.
  fs::path page(const fs::path& guide, const char* language) {
    const fs::path p = root_ / guide / language / "index.html";
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "<html></html>";
    return p;
  }
  fs::path root_;
};

TEST_F(GuideTest, InstalledAndBuildTreeLayoutsInTheLanguageElseEnglish) {
  const fs::path installedBin = root_ / "usr" / "bin";
  const fs::path buildBin = root_ / "build" / "src" / "gui";
  fs::create_directories(installedBin);
  fs::create_directories(buildBin);
  // With no guide pages anywhere, no page is found.
  EXPECT_EQ(findGuidePage(installedBin, "zh"), std::nullopt);

  const fs::path installedZh = page("usr/share/doc/steelyard/guide", "zh");
  const fs::path installedEn = page("usr/share/doc/steelyard/guide", "en");
  EXPECT_EQ(findGuidePage(installedBin, "zh"), installedZh);
  EXPECT_EQ(findGuidePage(installedBin, "en"), installedEn);
  EXPECT_EQ(findGuidePage(installedBin, "fr"), installedEn);  // no French guide

  // From the build tree's src/gui, only build/docs/guide/en exists, so a zh request falls back to
  // it. The installed zh page under usr is not chosen from there.
  const fs::path builtEn = page("build/docs/guide", "en");
  EXPECT_EQ(findGuidePage(buildBin, "zh"), builtEn);
}

TEST_F(GuideTest, TheGuideWindowShowsThePageWithItsPicturesAndEscapeClosesIt) {
  const fs::path html = page("guide", "en");
  fs::create_directories(html.parent_path() / "images");
  // Saved under images/ beside the page, so the page's relative src finds it.
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((html.parent_path() / "images" / "run.png").string())));
  std::ofstream(html) << "<html><body><h1>Daily routine</h1><img src=\"images/run.png\"></body></html>";
  Tfrm_Guide guide(html);
  guide.show();
  EXPECT_TRUE(guide.browser()->toPlainText().contains("Daily routine"));
  // The resource the document loaded for that URL; its 8x6 size must match the saved picture.
  const QVariant image =
      guide.browser()->document()->resource(QTextDocument::ImageResource, QUrl("images/run.png"));
  EXPECT_EQ(image.value<QImage>().size(), QSize(8, 6));
  // Escape must hide the window.
  QTest::keyClick(&guide, Qt::Key_Escape);
  EXPECT_FALSE(guide.isVisible());
}

}  // namespace
}  // namespace steelyard::gui

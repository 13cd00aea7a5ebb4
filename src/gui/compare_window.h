#pragma once
// Tfrm_CompareScale: a scale's PLUs against what the station would send it
// now. The scale is read on the compare job's own thread (the bar shows how
// far, 取消 stops it); the differences are listed in the station's words and
// 下传差异 sends them (missing and differing PLUs written, extra ones
// deleted), then lists what remains. Opened from the scale tree's menu.
#include <QDialog>
#include <QString>
#include <memory>
#include <string>

#include "core/content/scale_compare.h"
#include "core/jobs/download_thread.h"

class QListWidget;
class QProgressBar;
class QPushButton;

namespace steelyard::gui {

class Station;

class Tfrm_CompareScale : public QDialog {
  Q_OBJECT
 public:
  // Starts the first comparison at once.
  Tfrm_CompareScale(Station& station, int scaleNo, std::string address, QWidget* parent = nullptr);
  ~Tfrm_CompareScale() override;

  QListWidget* lst_Differences = nullptr;
  QProgressBar* pbar_Read = nullptr;
  QPushButton* btn_Compare = nullptr;
  QPushButton* btn_Send = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QPushButton* btn_Close = nullptr;

  bool running() const { return job_ != nullptr; }

 protected:
  void reject() override;

 private:
  void start(bool send);
  void ended();
  void setRunning(bool running);

  Station& station_;
  int scaleNo_;
  std::string address_;
  std::unique_ptr<jobs::TDownloadThread> job_;
  std::shared_ptr<content::ScaleComparison> comparison_;
  QString error_;
};

}  // namespace steelyard::gui

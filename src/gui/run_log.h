#pragma once
// TXRunLog: the main window's run log. It keeps to the newest line unless
// the operator scrolled up to read, and a line that repeats the one before
// it (its time aside) is counted on that line instead of added again.
#include <QPlainTextEdit>
#include <QString>

namespace steelyard::gui {

class TXRunLog : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TXRunLog(QWidget* parent = nullptr);

  void appendLine(const QString& line);
  void clearLog();
  bool followsNewest() const { return followNewest_; }

 private:
  QString lastKey_;  // the newest line without its time
  int repeats_ = 0;  // how often it came in a row
  bool followNewest_ = true;
};

}  // namespace steelyard::gui

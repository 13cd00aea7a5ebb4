#include "gui/run_log.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "gui/texts.h"

namespace steelyard::gui {

namespace {

// The runner's "YYYY-MM-DD HH:NN:SS|" in front of a line, when it has one.
QString withoutTime(const QString& line) {
  static const QRegularExpression time(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\|)");
  const QRegularExpressionMatch m = time.match(line);
  return m.hasMatch() ? line.mid(m.capturedLength()) : line;
}

}  // namespace

TXRunLog::TXRunLog(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  QScrollBar* bar = verticalScrollBar();
  // The operator's own scrolling decides; new lines only move the range.
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { followNewest_ = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (followNewest_) bar->setValue(maximum);
  });
}

void TXRunLog::appendLine(const QString& line) {
  const QString key = withoutTime(line);
  if (repeats_ > 0 && key == lastKey_) {
    ++repeats_;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(trf(mainconsts::Id::str_log_repeated, line.toStdString(), repeats_));
  } else {
    lastKey_ = key;
    repeats_ = 1;
    // appendPlainText follows the end only while the bar is at it; the flag
    // says whether the operator left it.
    const bool follow = followNewest_;
    appendPlainText(line);
    followNewest_ = follow;
  }
  if (followNewest_) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TXRunLog::clearLog() {
  clear();
  lastKey_.clear();
  repeats_ = 0;
  followNewest_ = true;
}

}  // namespace steelyard::gui

/*
 * Builds the guard dialog and keeps its scale buttons in step with the NetworkGuard model. Both
 * start buttons hand a start to watch, which rebuilds views_ and the buttons from guard_.scales()
 * even when the start throws; the range start first saves the trimmed fields to the settings. The
 * model's OnScaleChanged callback then replaces one view and repaints its button, and the draw
 * callback paints each button from views_. Stop, close and destruction all call guard_.stop().
 */
#include "gui/guard/network_guard_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/button_group.h"
#include "gui/error_box.h"
#include "gui/scale_select.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {
const QColor kOnline(0, 128, 0);          // clGreen
const QColor kOffline(255, 0, 0);         // clRed
const QColor kGroupColor(160, 160, 160);  // clBtnShadow
constexpr int kButtonWidth = 160;
constexpr int kButtonHeight = 40;
}  // namespace

Tfrm_NetworkGuard::Tfrm_NetworkGuard(Station& station, const jobs::GuardTiming& timing, QWidget* parent)
    : QDialog(parent),
      station_(station),
      guard_(&station.dispatcher(), msg(Id::str_guard_caption).toStdString(), timing) {
  setObjectName("frm_NetworkGuard");
  setWindowTitle(msg(Id::str_guard_caption));
  setMinimumSize(965, 500);

  auto* range = new QGroupBox(msg(Id::str_guard_gbox_range), this);
  auto* row = new QHBoxLayout(range);
  auto field = [&](const char* name, Id caption) {
    auto* edit = new QLineEdit(range);
    edit->setObjectName(name);
    auto* label = new QLabel(msg(caption), range);
    // The label is the edit's buddy, so its mnemonic focuses the edit.
    label->setBuddy(edit);
    row->addWidget(label);
    row->addWidget(edit, 1);
    return edit;
  };
  edt_STARTADDR = field("edt_STARTADDR", Id::str_guard_startaddr);
  edt_ENDADDR = field("edt_ENDADDR", Id::str_guard_endaddr);
  edt_NOTINCLUDE = field("edt_NOTINCLUDE", Id::str_guard_notinclude);
  row->setStretchFactor(edt_NOTINCLUDE, 2);
  auto button = [&](const char* name, Id caption, void (Tfrm_NetworkGuard::*click)()) {
    auto* b = new QPushButton(msg(caption), range);
    b->setObjectName(name);
    // No button becomes default on focus, so Enter in a field still reaches Start.
    b->setAutoDefault(false);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, click);
    return b;
  };
  btn_STARTGUARD = button("btn_STARTGUARD", Id::str_guard_btn_start, &Tfrm_NetworkGuard::btn_STARTGUARDClick);
  btn_DetectList = button("btn_DetectList", Id::str_guard_btn_list, &Tfrm_NetworkGuard::btn_DetectListClick);
  btn_STOPGUARD = button("btn_STOPGUARD", Id::str_guard_btn_stop, &Tfrm_NetworkGuard::btn_STOPGUARDClick);
  btn_STARTGUARD->setDefault(true);  // Enter in a field starts the watch

  btn_SCALELIST = new TXButtonGroup(this);
  btn_SCALELIST->setObjectName("btn_SCALELIST");
  btn_SCALELIST->setButtonSize(kButtonWidth, kButtonHeight);
  btn_SCALELIST->setColor(kGroupColor);
  // The draw callback reads ButtonText, so the address and version lines are drawn in yellow.
  QPalette yellowFont = btn_SCALELIST->palette();
  yellowFont.setColor(QPalette::ButtonText, Qt::yellow);
  btn_SCALELIST->setPalette(yellowFont);
  btn_SCALELIST->OnDrawButton = [this](QPainter& canvas, int index, const QRect& rect) {
    btn_SCALELISTDrawButton(canvas, index, rect);
  };

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(range);
  layout->addWidget(btn_SCALELIST, 1);

  guard_.OnScaleChanged = [this](std::size_t index, const jobs::GuardScaleView& view) {
    scaleChanged(index, view);
  };
}

// Stops the guard first, while views_ and the buttons still exist.
Tfrm_NetworkGuard::~Tfrm_NetworkGuard() { guard_.stop(); }

void Tfrm_NetworkGuard::showEvent(QShowEvent* event) {
  const store::TXDBConfig& config = station_.config();
  // The fields are refilled from the settings at every show, so edits that no start saved are
  // dropped.
  edt_STARTADDR->setText(qs(config.StartAddr));
  edt_ENDADDR->setText(qs(config.EndAddr));
  edt_NOTINCLUDE->setText(qs(config.NotInclude));
  QDialog::showEvent(event);
}

void Tfrm_NetworkGuard::done(int result) {
  // Accept, reject and Escape all pass through done, so closing always stops the watch.
  btn_STOPGUARDClick();
  QDialog::done(result);
}

void Tfrm_NetworkGuard::btn_STARTGUARDClick() {
  runShowingErrors(this, [this] {
    store::TXDBConfig& config = station_.config();
    // The fields are saved before the start, so a range that the model rejects is still kept.
    config.StartAddr = edt_STARTADDR->text().trimmed().toStdString();
    config.EndAddr = edt_ENDADDR->text().trimmed().toStdString();
    config.NotInclude = edt_NOTINCLUDE->text().trimmed().toStdString();
    station_.saveConfig();
    watch([&] { guard_.startRange(config.StartAddr, config.EndAddr, config.NotInclude); });
  });
}

void Tfrm_NetworkGuard::btn_DetectListClick() {
  runShowingErrors(this, [this] {
    const auto scales = SelectScales(station_.database().mainConnection(), this);
    // A cancelled selection leaves the current watch running.
    if (!scales) return;
    std::vector<std::string> addresses;
    addresses.reserve(scales->size());
    for (const auto& scale : *scales) addresses.push_back(scale.address);
    watch([&] { guard_.startList(addresses); });
  });
}

void Tfrm_NetworkGuard::btn_STOPGUARDClick() {
  guard_.stop();
  showScales();
}

void Tfrm_NetworkGuard::watch(const std::function<void()>& start) {
  try {
    start();
  } catch (...) {
    // A start that throws after stopping the previous watch would otherwise leave buttons for
    // scales no longer watched; the list is rebuilt first, then the rethrow lets runShowingErrors
    // show the error.
    showScales();
    throw;
  }
  showScales();
  setWindowTitle(qs(guard_.caption()));
}

void Tfrm_NetworkGuard::showScales() {
  views_ = guard_.scales();
  btn_SCALELIST->beginUpdate();
  btn_SCALELIST->clear();
  for (const auto& view : views_) btn_SCALELIST->add({qs(view.address), {}, true});
  btn_SCALELIST->endUpdate();
}

void Tfrm_NetworkGuard::scaleChanged(std::size_t index, const jobs::GuardScaleView& view) {
  // A report for an index past the current list is dropped.
  if (index >= views_.size()) return;
  views_[index] = view;
  btn_SCALELIST->repaintItem(static_cast<int>(index));
}

void Tfrm_NetworkGuard::btn_SCALELISTDrawButton(QPainter& canvas, int index, const QRect& rect) const {
  const jobs::GuardScaleView& view = scaleView(index);
  canvas.fillRect(rect, btn_SCALELIST->Color());
  // Insets inside the button: a frame of the group colour, the green or red fill, a one-pixel grid
  // border, then the text area. For a 160 by 40 rect the fill is 155 by 35, the border 153 by 33
  // and the text area 149 by 29.
  QRect r = rect.adjusted(2, 2, -3, -3);
  canvas.fillRect(r, view.online ? kOnline : kOffline);
  r.adjust(1, 1, -1, -1);
  canvas.setPen(btn_SCALELIST->GridColor());
  canvas.drawRect(r.adjusted(0, 0, -1, -1));
  r.adjust(2, 2, -2, -2);
  canvas.setFont(btn_SCALELIST->font());
  canvas.setPen(btn_SCALELIST->palette().color(QPalette::ButtonText));
  // The counters keep their corners; a long address or version text gives way.
  const QString passed = QString::number(view.okCount);
  const QString failed = QString::number(view.failCount);
  const QFontMetrics metrics = canvas.fontMetrics();
  const auto leftOf = [&](const QString& counter, const QString& text) {
    // Each text gets the width left after its counter and a space; with a 149-pixel area and a
    // counter plus space 20 pixels wide, the text has 129 pixels before it is elided.
    return metrics.elidedText(text, Qt::ElideRight, r.width() - metrics.horizontalAdvance(counter + ' '));
  };
  canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop, leftOf(passed, qs(view.address)));
  canvas.drawText(r, Qt::AlignLeft | Qt::AlignBottom,
                  leftOf(failed, msg(Id::str_guard_version) + qs(view.versionText)));
  canvas.setPen(Qt::white);
  canvas.drawText(r, Qt::AlignRight | Qt::AlignTop, passed);
  canvas.setPen(Qt::black);
  canvas.drawText(r, Qt::AlignRight | Qt::AlignBottom, failed);
}

}  // namespace steelyard::gui

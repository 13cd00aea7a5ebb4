/*
 * Builds and drives the station's main window: status bar panels with the clock and head office
 * sync, the ribbon, and a horizontal splitter holding the department tree, the PLU panel and the
 * job progress area. Station signals carry bar changes, log lines, job button enabling and reload
 * requests to the window, while buttons and shortcuts send their actions back through
 * station_.runCommand. The constructor builds every panel and plu_ before connectRunner,
 * setUpKeyboard and RebuildTree use them. Closing asks before stopping running jobs.
 */
#include "gui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "core/store/dept_group_table.h"
#include "core/store/global_formats.h"
#include "core/store/scale_table.h"
#include "gui/hq_sync.h"
#include "gui/plu_panel.h"
#include "gui/progress_bar_group.h"
#include "gui/ribbon.h"
#include "gui/run_log.h"
#include "gui/schedule_timer.h"
#include "gui/station.h"
#include "gui/texts.h"
#include "gui/tree_roles.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// Waiting, and any state not listed, draws black.
QColor colorOf(jobs::BarState state) {
  switch (state) {
    case jobs::BarState::Testing:
      return QColor(0, 0, 255);  // clBlue
    case jobs::BarState::Normal:
      return QColor(0, 128, 0);  // clGreen
    case jobs::BarState::Error:
      return QColor(255, 0, 0);  // clRed
    case jobs::BarState::Waiting:
      break;
  }
  return Qt::black;
}

// The job's title; while it retries, the retry's number and the limit too.
QString barCaption(const jobs::ProgressBar& bar) {
  // Without a retry the caption stands alone. Otherwise retry 2 with limit 5 appends the limited
  // retry text in parentheses, and a limit of 0 or less uses the unlimited text with the number
  // only.
  if (bar.retry == 0) return qs(bar.caption);
  const QString retry = bar.retryLimit > 0 ? trf(Id::str_bar_retry, bar.retry, bar.retryLimit)
                                           : trf(Id::str_bar_retry_unlimited, bar.retry);
  return qs(bar.caption) + " (" + retry + ")";
}

}  // namespace

Tfrm_MainFrame::Tfrm_MainFrame(Station& station, QWidget* parent) : QMainWindow(parent), station_(station) {
  setObjectName("frm_MainFrame");
  setWindowTitle(msg(Id::str_oem_system_title));
  QApplication::setApplicationName(msg(Id::str_oem_system_title));
  station_.setWindow(this);

  buildStatusBar();
  buildRibbon();

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(bar_Main);
  auto* split = new QSplitter(Qt::Horizontal, central);
  split->setObjectName("spl_Main");
  auto* treePanel = new QWidget(split);
  buildTree(treePanel);
  plu_ = new PluPanel(station_, split);
  split->addWidget(treePanel);
  split->addWidget(plu_);
  split->addWidget(buildProgressArea());
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  // Starting widths are 200 for the tree, 800 for the PLU panel and progressWidth_ for the
  // progress area; only the PLU panel has stretch factor 1 and takes extra width.
  split->setSizes({200, 800, progressWidth_});
  column->addWidget(split, 1);
  setCentralWidget(central);

  connectRunner();
  setUpKeyboard();
  RebuildTree();
  plu_->open();
  schedule_ = new ScheduleTimer(station_, this);
  resize(1280, 800);
}

void Tfrm_MainFrame::closeEvent(QCloseEvent* event) {
  // Stopping a transfer leaves its scale with part of a file: ask first.
  if (const auto transfers = station_.runner().jobCount();
      transfers > 0 &&
      QMessageBox::question(this, QApplication::applicationName(),
                            trf(Id::str_message_quit_jobs_running, transfers)) != QMessageBox::Yes) {
    event->ignore();
    return;
  }
  station_.StopAllJobs(true);
  QMainWindow::closeEvent(event);
}

void Tfrm_MainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The job buttons are matched to the runner's count on every show, not only through
  // jobButtonsEnabled.
  for (QPushButton* b : {btn_SuspendAll, btn_StopAll, btn_ResumeAll})
    b->setEnabled(station_.runner().jobCount() > 0);
  // shown_ turns true on the first show; later shows return here, so the automatic import is
  // scheduled once per window.
  if (std::exchange(shown_, true)) return;
  if (station_.config().ImportConfig.AutoImport) {
    // Fires once, after the window is up: the import replaces every PLU in
    // one transaction, so a failed import keeps the previous ones.
    QTimer::singleShot(1000, this, [this] {
      station_.runCommand([this] { ImportPLUs(exchange::PluImportKind::ReplaceAll); });
    });
  }
}

// ---------------------------------------------------------------- layout

void Tfrm_MainFrame::buildStatusBar() {
  // Panels hold the version, the date and time, the PLU position and the welcome text; only the
  // last stretches with the bar.
  static constexpr int kWidths[4] = {150, 150, 80, 50};
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(this);
    panel->setAlignment(Qt::AlignCenter);
    panel->setMinimumWidth(kWidths[i]);
    sbar_Panels[i] = panel;
    statusBar()->addWidget(panel, i == 3 ? 1 : 0);
  }
  statusBar()->setObjectName("sbar_Status");
  // The sync object belongs to the status bar; a pull that changed data reloads the PLU list and
  // rebuilds the tree.
  auto* headOffice = new HeadOfficeSync(station_.folder(), statusBar());
  connect(headOffice, &HeadOfficeSync::pulledChanges, this, [this] {
    ReloadPLUList();
    RebuildTree();
  });
  sbar_Panels[0]->setText(msg(Id::str_sysversion) + " " STEELYARD_VERSION);
  sbar_Panels[3]->setText(msg(Id::str_welcome_message));
  tmr_Clock = new QTimer(this);
  tmr_Clock->setInterval(1000);
  connect(tmr_Clock, &QTimer::timeout, this, &Tfrm_MainFrame::updateClock);
  tmr_Clock->start();
  // Called once directly, so the clock panel is filled before the first one-second tick.
  updateClock();
}

void Tfrm_MainFrame::updateClock() {
  const auto& formats = store::GlobalFormats::instance();
  // The date and time patterns are read from the global formats on every tick, so a changed format
  // shows within a second.
  sbar_Panels[1]->setText(QDateTime::currentDateTime().toString(
      qtDateTimePattern(formats.dateFormat()) + " " + qtDateTimePattern(formats.timeFormat())));
  // The first call, from buildStatusBar, comes before the PLU panel exists, so the position panel
  // stays empty until a later tick.
  if (plu_) sbar_Panels[2]->setText(plu_->positionText());
}

void Tfrm_MainFrame::buildTree(QWidget* parent) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* title = new QLabel(msg(Id::str_caption_pan_tree), parent);
  title->setAlignment(Qt::AlignCenter);
  title->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(title);
  tvw_Main = new QTreeWidget(parent);
  tvw_Main->setObjectName("tvw_Main");
  tvw_Main->setHeaderHidden(true);
  tvw_Main->setRootIsDecorated(true);
  tvw_Main->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Nodes cannot be edited; a right click is passed to showTreeMenu with the click position.
  tvw_Main->setContextMenuPolicy(Qt::CustomContextMenu);
  // A node's whole text: the column as wide as the longest, scrolled sideways.
  tvw_Main->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tvw_Main->header()->setStretchLastSection(false);
  layout->addWidget(tvw_Main);
  connect(tvw_Main, &QTreeWidget::customContextMenuRequested, this, &Tfrm_MainFrame::showTreeMenu);
}

void Tfrm_MainFrame::RebuildTree() {
  // Each rebuild reads departments, groups and scales afresh; groups and scales are listed once
  // and filtered for each parent.
  tvw_Main->clear();
  auto& c = station_.database().mainConnection();
  const auto groups = store::listGroups(c);
  const auto scales = store::listScales(c);
  // Each node stores its level (0 department, 1 group, 2 scale) and its number as item data, and
  // its text doubles as a tooltip for nodes wider than the panel.
  auto node = [](QTreeWidgetItem* item, int level, int number, const QString& text) {
    item->setText(0, text);
    item->setToolTip(0, text);
    item->setData(0, kLevelRole, level);
    item->setData(0, kNumberRole, number);
    return item;
  };
  for (const auto& d : store::listDepartments(c)) {
    auto* dept =
        node(new QTreeWidgetItem(tvw_Main), 0, d.deptNo, QString("%1 [%2]").arg(d.deptNo).arg(qs(d.name)));
    for (const auto& g : groups) {
      if (g.deptNo != d.deptNo) continue;
      auto* group =
          node(new QTreeWidgetItem(dept), 1, g.groupNo, QString("%1 [%2]").arg(g.groupNo).arg(qs(g.name)));
      for (const auto& s : scales) {
        // A scale is shown under every group it belongs to, so one scale can appear several times.
        if (std::find(s.groups.begin(), s.groups.end(), g.groupNo) == s.groups.end()) continue;
        node(new QTreeWidgetItem(group), 2, s.scaleNo,
             QString("%1 [%2]%3").arg(s.scaleNo).arg(qs(s.address), qs(s.description)));
      }
    }
  }
  tvw_Main->expandAll();
}

QWidget* Tfrm_MainFrame::buildProgressArea() {
  // Created without a parent; the splitter adopts it when the constructor adds it.
  pan_Progress = new QWidget;
  pan_Progress->setObjectName("pan_Progress");
  auto* layout = new QVBoxLayout(pan_Progress);
  layout->setContentsMargins(2, 2, 2, 2);
  lbl_ProgressTitle = new QLabel(msg(Id::str_caption_pan_progress), pan_Progress);
  lbl_ProgressTitle->setAlignment(Qt::AlignCenter);
  lbl_ProgressTitle->setWordWrap(true);  // a longer translation wraps instead of being cut
  lbl_ProgressTitle->setFrameShape(QFrame::StyledPanel);
  // A double-click on the title reaches eventFilter, which toggles the widening of the progress
  // area.
  lbl_ProgressTitle->installEventFilter(this);
  layout->addWidget(lbl_ProgressTitle);

  auto* legend = new QHBoxLayout;
  for (auto state :
       {jobs::BarState::Waiting, jobs::BarState::Testing, jobs::BarState::Error, jobs::BarState::Normal}) {
    const auto name = jobs::barStateName(state);
    auto* label =
        new QLabel(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), pan_Progress);
    // The legend shows each state's name in its bar colour, in bold, in the order Waiting,
    // Testing, Error, Normal.
    label->setStyleSheet(QString("color: %1; font-weight: bold").arg(colorOf(state).name()));
    label->setAlignment(Qt::AlignCenter);
    legend->addWidget(label);
  }
  layout->addLayout(legend);

  auto* buttons = new QHBoxLayout;
  const struct {
    QPushButton** button;
    const char* name;
    Id caption;
    std::function<void()> action;
  } jobButtons[] = {
      {&btn_SuspendAll, "btn_SuspendAll", Id::str_caption_btn_SuspendAll,
       [this] { station_.SetAllJobsSuspended(true); }},
      {&btn_StopAll, "btn_StopAll", Id::str_caption_btn_StopAll, [this] { station_.StopAllJobs(false); }},
      {&btn_ResumeAll, "btn_ResumeAll", Id::str_caption_btn_ResumeAll,
       [this] { station_.SetAllJobsSuspended(false); }},
  };
  for (const auto& b : jobButtons) {
    *b.button = new QPushButton(msg(b.caption), pan_Progress);
    (*b.button)->setObjectName(b.name);
    (*b.button)->setEnabled(false);
    buttons->addWidget(*b.button);
    connect(*b.button, &QPushButton::clicked, this,
            [this, action = b.action] { station_.runCommand(action); });
  }
  layout->addLayout(buttons);

  auto* split = new QSplitter(Qt::Vertical, pan_Progress);
  pbar_Group = new TXProgressBarGroup(split);
  pbar_Group->setObjectName("pbar_Group");
  // The column count is read from the settings once, at construction.
  pbar_Group->setColumns(station_.config().ProgressBarColumns);
  auto* logPanel = new QWidget(split);
  auto* logLayout = new QVBoxLayout(logPanel);
  logLayout->setContentsMargins(0, 0, 0, 0);
  auto* logHead = new QHBoxLayout;
  logHead->addWidget(new QLabel(msg(Id::str_caption_pan_log), logPanel), 1);
  auto* clear = new QPushButton(msg(Id::str_caption_btn_ClearLog), logPanel);
  clear->setObjectName("btn_ClearLog");
  logHead->addWidget(clear);
  logLayout->addLayout(logHead);
  mem_Log = new TXRunLog(logPanel);
  mem_Log->setObjectName("mem_Log");
  mem_Log->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // readable at the panel's default width
  logLayout->addWidget(mem_Log);
  connect(clear, &QPushButton::clicked, mem_Log, &TXRunLog::clearLog);
  split->addWidget(pbar_Group);
  split->addWidget(logPanel);
  split->setSizes({400, 200});
  layout->addWidget(split, 1);
  pan_Progress->setMinimumWidth(progressWidth_);
  // The minimum and the starting width both come from progressWidth_, matching the third splitter
  // size set by the constructor.
  pan_Progress->resize(progressWidth_, pan_Progress->height());
  return pan_Progress;
}

bool Tfrm_MainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbl_ProgressTitle && event->type() == QEvent::MouseButtonDblClick) {
    pan_ProgressDblClick();
    // Returning true consumes the double-click, so the label never receives it.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void Tfrm_MainFrame::pan_ProgressDblClick() {
  // The splitter keeps its sizes from before the widening until they are
  // restored, so every panel gets back exactly what it gave.
  constexpr char kSizesBeforeWidening[] = "sizesBeforeWidening";
  // The cast relies on the constructor having added pan_Progress to the main splitter.
  auto* split = static_cast<QSplitter*>(pan_Progress->parentWidget());
  if (const QVariant saved = split->property(kSizesBeforeWidening); saved.isValid()) {
    split->setProperty(kSizesBeforeWidening, QVariant());
    split->setSizes(saved.value<QList<int>>());
    return;
  }
  QList<int> sizes = split->sizes();
  split->setProperty(kSizesBeforeWidening, QVariant::fromValue(sizes));
  // Widening gives the progress area half of the central widget, taken from the PLU panel only.
  // With a central width of 1280 and sizes 200, 800, 280, delta is 360 and the sizes become 200,
  // 440, 640. An area already at half or more gets delta 0, and the PLU panel never drops below
  // zero.
  const int delta = std::max(0, centralWidget()->width() / 2 - sizes[2]);
  sizes[2] += delta;
  sizes[1] = std::max(0, sizes[1] - delta);
  split->setSizes(sizes);
}

// ---------------------------------------------------------------- keyboard

void Tfrm_MainFrame::setUpKeyboard() {
  // Tab walks tree, grid, detail pages, the progress area and the ribbon;
  // the grid's cells walk on the arrows, so Tab leaves it.
  QTableView* grid = plu_->grid();
  // With Tab key navigation off, Tab moves focus out of the grid instead of to the next cell.
  grid->setTabKeyNavigation(false);
  // Tab in the log moves focus on instead of inserting a tab character.
  mem_Log->setTabChangesFocus(true);
  setTabOrder(tvw_Main, grid);
  const struct {
    QKeySequence key;
    QWidget* on;  // nullptr: the whole window
    std::function<void()> action;
  } shortcuts[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_F), nullptr, [this] { plu_->locate(); }},
      {QKeySequence(Qt::Key_F5), nullptr,
       [this] {
         ReloadPLUList();
         RebuildTree();
       }},
      {QKeySequence(Qt::CTRL | Qt::Key_S), nullptr, [this] { plu_->saveShownPage(); }},
      {QKeySequence(Qt::Key_Delete), grid, [this] { plu_->askDeleteCurrent(); }},
      // Alt+1..4: the ribbon's tabs, the first command focused.
      {QKeySequence(Qt::ALT | Qt::Key_1), nullptr, [this] { focusRibbonTab(0); }},
      {QKeySequence(Qt::ALT | Qt::Key_2), nullptr, [this] { focusRibbonTab(1); }},
      {QKeySequence(Qt::ALT | Qt::Key_3), nullptr, [this] { focusRibbonTab(2); }},
      {QKeySequence(Qt::ALT | Qt::Key_4), nullptr, [this] { focusRibbonTab(3); }},
  };
  for (const auto& s : shortcuts) {
    // A shortcut bound to a widget works only while that widget has focus (Delete in the grid);
    // the others work anywhere in the window.
    auto* shortcut = new QShortcut(s.key, s.on ? s.on : this);
    shortcut->setContext(s.on ? Qt::WidgetShortcut : Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this, action = s.action] { station_.runCommand(action); });
  }
  // Each ribbon tab's tooltip shows its Alt+digit key in the platform's notation.
  for (int i = 0; i < bar_Main->count(); ++i)
    bar_Main->setTabToolTip(i, QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(Qt::Key_1 + i)))
                                   .toString(QKeySequence::NativeText));
}

void Tfrm_MainFrame::focusRibbonTab(int index) {
  // An index past the last tab does nothing, so Alt+4 is harmless when there are fewer tabs.
  if (index >= bar_Main->count()) return;
  bar_Main->setCurrentIndex(index);
  // The first visible, enabled tool button of the tab, in findChildren order, takes focus; a tab
  // without one only becomes current.
  for (QToolButton* b : bar_Main->widget(index)->findChildren<QToolButton*>())
    if (b->isVisibleTo(bar_Main) && b->isEnabled()) {
      b->setFocus(Qt::ShortcutFocusReason);
      return;
    }
}

// ---------------------------------------------------------------- runner

void Tfrm_MainFrame::connectRunner() {
  connect(&station_, &Station::barChanged, this,
          [this](jobs::BarChange change, const jobs::ProgressBar* bar) {
            switch (change) {
              case jobs::BarChange::Added:
                pbar_Group->add(TXBarItem{qs(bar->title), barCaption(*bar), qs(bar->hint),
                                          colorOf(bar->state), bar->percent, bar});
                break;
              case jobs::BarChange::Updated: {
                // Bars are found by the ProgressBar pointer stored as item data when they were
                // added; an update for an unknown bar is ignored.
                const int index = pbar_Group->indexOfData(bar);
                if (index < 0) break;
                pbar_Group->setCaption(index, barCaption(*bar));
                pbar_Group->setCaptionColor(index, colorOf(bar->state));
                pbar_Group->setPercent(index, bar->percent);
                break;
              }
              case jobs::BarChange::Ended:
                break;  // the bar keeps its last colour and percent
              case jobs::BarChange::Removed:
                if (const int index = pbar_Group->indexOfData(bar); index >= 0) pbar_Group->remove(index);
                break;
              case jobs::BarChange::Cleared:
                pbar_Group->clear();
                break;
              case jobs::BarChange::Batch:
                break;
            }
          });
  connect(&station_, &Station::logLine, mem_Log, &TXRunLog::appendLine);
  connect(&station_, &Station::jobButtonsEnabled, this, [this](bool enabled) {
    for (QPushButton* b : {btn_SuspendAll, btn_StopAll, btn_ResumeAll}) b->setEnabled(enabled);
  });
  connect(&station_, &Station::pluListReloadRequested, this, &Tfrm_MainFrame::ReloadPLUList);
  connect(&station_, &Station::treeRebuildRequested, this, &Tfrm_MainFrame::RebuildTree);
}

// The tree is not rebuilt here; callers that need both also call RebuildTree.
void Tfrm_MainFrame::ReloadPLUList() { plu_->reload(); }

}  // namespace steelyard::gui

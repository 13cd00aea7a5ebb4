// steelyard-screenshot DATA_FOLDER OUT_DIR: opens the main window on a data
// folder in the language chosen there, runs a job on every enabled scale and
// saves PNGs of the window (mid-run and after) and of its dialogs, each name
// led by the language ("en-main-window.png"). For review, under xvfb-run.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <iostream>

#include "core/content/plu_jobs.h"
#include "core/jobs/job_class.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/scale_list.h"
#include "core/store/station_language.h"
#include "gui/button_group.h"
#include "gui/config/config_window.h"
#include "gui/designer/label_designer.h"
#include "gui/guard/network_guard_window.h"
#include "gui/main_frame.h"
#include "gui/plu_panel.h"
#include "gui/progress_bar_group.h"
#include "gui/ribbon.h"
#include "gui/sales/sale_manager.h"
#include "gui/sales/sales_table_model.h"
#include "gui/scale_manager.h"
#include "gui/scale_select.h"
#include "gui/sqlclient/data_client_window.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace {

using namespace steelyard;

// Where the shots go: the output folder and the language leading each name.
QString shotPrefix;

void save(QWidget& widget, const QString& name) {
  QApplication::processEvents();
  const QString file = shotPrefix + name + ".png";
  if (!widget.grab().save(file))
    std::cerr << "cannot save " << file.toStdString() << "\n";
  else
    std::cout << file.toStdString() << "\n";
}

// A shot taken too early still shows something; say so rather than stop.
void exposed(QWidget& widget) {
  if (!QTest::qWaitForWindowExposed(&widget)) {
    std::cerr << "not shown in time: " << widget.windowTitle().toStdString() << "\n";
  }
}

template <typename Condition>
void waitFor(Condition condition, int ms, const char* what) {
  if (!QTest::qWaitFor(condition, ms)) std::cerr << "gave up waiting for " << what << "\n";
}

template <typename Dialog>
void saveDialog(Dialog& dialog, const QString& name) {
  dialog.show();
  exposed(dialog);
  QTest::qWait(100);
  save(dialog, name);
  dialog.close();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: steelyard-screenshot DATA_FOLDER OUT_DIR\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  const store::DataFolder folder(argv[1], store::DataFolder::Origin::Explicit);
  const std::string language = store::setupStationLanguage(folder);
  gui::installQtTranslations(language);
  shotPrefix = QDir(out).filePath(QString::fromStdString(language) + "-");
  auto database = std::make_shared<store::Database>(folder.databaseFile());
  database->CreateDatabaseIfMissing();

  gui::Station station(folder, database);
  gui::Tfrm_MainFrame window(station);
  window.resize(1600, 900);
  window.show();
  exposed(window);
  window.pluPanel()->setCurrentRow(2);
  QTest::qWait(300);
  save(window, "main-window");

  // The PLUs sent to every scale: shot while a bar is part-way (the script's
  // simulator answers slowly), then as the last job ends, before the bars go.
  {
    const gui::TXProgressBarGroup& bars = *window.progressBars();
    const auto anyBar = [&](auto&& test) {
      for (int i = 0; i < bars.count(); ++i)
        if (test(bars.item(i))) return true;
      return false;
    };
    station.RunJobsOnScales(jobs::jobClass<content::TDownloadPLUAllThread>(),
                            store::selectableScales(database->mainConnection()), station.sharedDatabase(),
                            {});
    waitFor([&] { return anyBar([](const gui::TXBarItem& b) { return b.Percent > 10 && b.Percent < 90; }); },
            20000, "a transfer part-way");
    save(window, "main-window-running");
    waitFor([&] { return !station.jobsRunning(); }, 30000, "the jobs to end");
    waitFor(
        [&] { return bars.count() > 0 && !anyBar([](const gui::TXBarItem& b) { return b.Percent < 100; }); },
        2000, "every bar at 100 %");
    save(window, "main-window-done");
  }
  for (int tab = 1; tab < 4; ++tab) {
    window.ribbon()->setCurrentIndex(tab);
    save(*window.ribbon(), QString("ribbon-tab-%1").arg(tab + 1));
  }
  window.ribbon()->setCurrentIndex(0);

  auto& c = database->mainConnection();
  gui::Tfrm_SelectScaleList single(c, gui::Tfrm_SelectScaleList::Mode::Single, &window);
  saveDialog(single, "select-single");
  gui::Tfrm_SelectScaleList multi(c, gui::Tfrm_SelectScaleList::Mode::Multi, &window);
  if (multi.chkl_DepartmentList->count() > 0) multi.setDepartmentChecked(0, true);
  saveDialog(multi, "select-multi");
  const char* pages[] = {"editor-department", "editor-group", "editor-scale"};
  for (int page = 0; page < 3; ++page) {
    gui::Tfrm_ScaleManager editor(c, page, 1, &window);
    saveDialog(editor, pages[page]);
  }
  // The settings window on each page that is built.
  for (int page = 0; page < gui::kConfigPageCount; ++page) {
    gui::Tfrm_Config settings(station, &window);
    if (!settings.page(gui::ConfigPageId(page))) continue;
    settings.selectPage(gui::ConfigPageId(page));
    settings.resize(1200, 800);
    saveDialog(settings, QString("settings-page-%1").arg(page, 2, 10, QChar('0')));
  }

  // The sales manager on the script's day of sales, each page.
  {
    using Page = gui::Tfrm_SaleManager::Page;
    gui::Tfrm_SaleManager sales(station);
    sales.show();
    exposed(sales);
    sales.edt_BDAT->setText("03-04-24 00:00:00");
    sales.edt_EDAT->setText("03-04-24 23:59:59");
    const char* names[] = {"sales-journal", "sales-by-scale", "sales-by-clerk", "sales-by-plu"};
    for (int page = Page::Journal; page <= Page::ByPlu; ++page) {
      sales.page_Main->setCurrentIndex(page);
      sales.refresh(static_cast<Page>(page));
      waitFor([&] { return !sales.model(static_cast<Page>(page))->loading(); }, 10000, "the sales page");
      if (page == Page::Journal) sales.grid(Page::Journal)->selectRow(3);
      QTest::qWait(300);
      save(sales, names[page]);
    }
    sales.savePdf(Page::ByPlu, shotPrefix + "sales-by-plu.pdf");
    sales.page_Main->setCurrentIndex(gui::Tfrm_SaleManager::kChartPage);
    sales.refreshChart();
    QTest::qWait(300);
    save(sales, "sales-charts");
    sales.saveChart(shotPrefix + "sales-charts.pdf");
  }

  // The label designer: a PLU label with some items, then each built-in template.
  gui::Tfrm_LabelDesigner designer(&station);
  designer.resize(1400, 820);
  designer.show();
  exposed(designer);
  const std::pair<const char*, QPoint> placed[] = {
      {"ShopName", {0, 72}}, {"PluName", {0, 104}}, {"SlPrc", {0, 140}},     {"Weight", {224, 140}},
      {"SlAmt", {224, 176}}, {"BarCode", {0, 176}}, {"PackDAT", {224, 212}}, {"Rect1", {0, 64}}};
  for (const auto& [name, at] : placed)
    designer.placeItem(designer.label().IndexOf(designer.label().find(name)), at);
  designer.setProperty("Rect1.Width", "448");
  designer.setProperty("Rect1.Height", "232");
  designer.setProperty("Rect1.Border", "15");
  designer.label().setSelectedItem(designer.label().find("BarCode"));
  save(designer, "designer-plu-label");
  designer.undoStack()->setClean();
  const char* templateShots[] = {"designer-template-total", "designer-template-sum"};
  for (int t = 0; t < 2; ++t) {
    designer.newFromTemplate(t);
    save(designer, templateShots[t]);
  }
  designer.close();

  // The guard over the script's three scales and two addresses where none answers.
  {
    gui::Tfrm_NetworkGuard guard(station, {}, &window);
    guard.resize(1000, 420);
    guard.show();
    exposed(guard);
    guard.edt_STARTADDR->setText("127.0.2.1");
    guard.edt_ENDADDR->setText("127.0.2.5");
    guard.edt_NOTINCLUDE->setText("");
    guard.btn_STARTGUARDClick();
    waitFor([&] { return guard.scaleView(0).okCount > 0 && guard.scaleView(4).failCount > 0; }, 10000,
            "the guard's first checks");
    save(guard, "network-guard");
    guard.close();
  }
  // The SQL client with the rows of the first scale's PLU table.
  {
    QStringList history{"SELECT * FROM SALES", "SELECT * FROM PLU"};
    gui::Tfrm_DataClient client(database->mainConnection(), history, "127.0.2.1", &window);
    client.show();
    exposed(client);
    client.mem_SQL->setPlainText("SELECT * FROM PLU");
    client.btn_ExecuteClick();
    save(client, "sql-client");
    client.close();
  }
  window.close();
  return 0;
}

// The sales manager on a seeded journal: filters, summaries with figures
// worked out by hand, the printed report's PDF, the delete of a time range
// an export read back through the import, and the chart page.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "content/sale_test_support.h"
#include "gui/sales/sale_manager.h"
#include "gui/sales/sales_table_model.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using namespace content::testing;
using content::SaleRecord;
using testing::Station;
using testing::waitUntil;
using testing::whenModal;
using Page = Tfrm_SaleManager::Page;

// 4 March 2024 (the station's default date format MM-DD-YY):
//  ticket 1, scale 1, clerk 7: 1.5 kg of PLU 100 for 9.00 less 0.50, 2 x PLU 200 for 7.00; paid in cash
//  ticket 5, scale 2, clerk 8: 0.5 kg of PLU 100 for 3.00, a deleted line of PLU 200; paid with method 24
//  ticket 2, scale 1, clerk 7: voided, 1 x PLU 200 for 3.50
// 5 March: ticket 3, scale 1: 2 kg of PLU 100 for 12.00.
// 6 March: tickets 11..18 of scale 9, clerk 1 for the first five, clerk 2 for the rest.
std::vector<SaleRecord> journal() {
  std::vector<SaleRecord> all;
  // Tickets are stored in the order 1, 5, 2, 3, not by number, so the journal's order comes from
  // time, not from ticket number.
  SaleRecord t1 = sale(1, {{2024, 3, 4}, {8, 10, 0}});
  t1.machineNo = 1;
  t1.clerkNo = 7;
  // money(600) is the 6.00 unit price, and fromUnits(15000) is the 1.5 kg of the header; true
  // marks the weighed line.
  t1.items = {item(1, 100, money(600), Amount::fromUnits(15000), money(900), true),
              item(2, 200, money(350), Amount::fromWhole(2), money(700))};
  // A 0.50 discount on the 9.00 line leaves 8.50; with the 7.00 line that makes the 15.50 payment.
  t1.items[0].discount = money(50);
  t1.payments = {payment(1, 1, money(1550))};
  SaleRecord t2 = sale(5, {{2024, 3, 4}, {9, 30, 0}});
  t2.machineNo = 2;
  t2.clerkNo = 8;
  t2.items = {item(1, 100, money(600), Amount::fromUnits(5000), money(300), true),
              item(2, 200, money(350), Amount::fromWhole(1), money(350))};
  // The line stays stored; summaries and charts must skip it.
  t2.items[1].status = content::kLineDeleted;
  t2.payments = {payment(1, 24, money(300))};
  SaleRecord t3 = sale(2, {{2024, 3, 4}, {10, 0, 0}}, content::kSaleTypeCancelled);
  t3.machineNo = 1;
  t3.clerkNo = 7;
  t3.items = {item(1, 200, money(350), Amount::fromWhole(1), money(350))};
  SaleRecord t4 = sale(3, {{2024, 3, 5}, {8, 0, 0}});
  t4.machineNo = 1;
  t4.items = {item(1, 100, money(600), Amount::fromUnits(20000), money(1200), true)};
  all = {t1, t2, t3, t4};
  for (std::uint32_t n = 11; n <= 18; ++n) {
    // The minute equals the ticket number, so tickets 11 to 18 fall at 08:11 to 08:18, all in hour
    // 08 of 6 March.
    SaleRecord s = sale(n, {{2024, 3, 6}, {8, static_cast<std::uint8_t>(n), 0}});
    s.machineNo = 9;
    s.clerkNo = n <= 15 ? 1 : 2;
    s.items = {item(1, 300, money(100), Amount::fromWhole(1), money(100))};
    all.push_back(s);
  }
  return all;
}

class SaleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto sales = journal();
    // Stored before the window exists, so its first query can see them; the window opens on
    // today's date, and the wait ensures that query has finished.
    storeSales(station.db(), sales);
    window = std::make_unique<Tfrm_SaleManager>(station.shared());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitUntil([&] { return !window->model(Page::Journal)->loading(); }));
  }

  // Every call overwrites all five fields; a 0 in any number field restricts nothing, as the first
  // filter case shows.
  void setFilters(const QString& begin, const QString& end, int sno = 0, int pid = 0, int cid = 0) {
    window->edt_BDAT->setText(begin);
    window->edt_EDAT->setText(end);
    window->edt_SNO->setText(QString::number(sno));
    window->edt_PID->setText(QString::number(pid));
    window->edt_CID->setText(QString::number(cid));
  }

  // Clicks the page's refresh button and waits for every row.
  SalesTableModel* refreshed(Page page) {
    window->page_Main->setCurrentIndex(page);
    QTest::mouseClick(window->btn_Refresh[page], Qt::LeftButton);
    return loadedFully(window->model(page));
  }

  static SalesTableModel* loadedFully(SalesTableModel* model) {
    // Polled until no fetch is pending and canFetchMore is false; each time more rows are
    // available it asks for the next batch and keeps waiting. EXPECT is used because ASSERT cannot
    // appear in a function that returns a value.
    EXPECT_TRUE(waitUntil([&] {
      if (model->loading()) return false;
      if (!model->canFetchMore({})) return true;
      model->fetchMore({});
      return false;
    }));
    return model;
  }

  static std::vector<std::string> column(SalesTableModel* model, const char* field) {
    std::vector<std::string> values;
    // A NULL field appears as "NULL".
    for (int r = 0; r < model->rowCount(); ++r) values.emplace_back(model->value(r, field).value_or("NULL"));
    return values;
  }

  // The grid's text of every shown column of a row.
  static QStringList shownRow(SalesTableModel* model, int row) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c) cells << model->index(row, c).data().toString();
    return cells;
  }

  std::int64_t count(const std::string& sql) {
    SQLite::Statement q(station.db().db(), sql);
    // Reads the first column of the first row; the aggregate queries used here always return one
    // row.
    q.executeStep();
    return q.getColumn(0).getInt64();
  }

  std::string tempFile(const std::string& name) const { return (station.folder().root() / name).string(); }

  Station station;
  std::unique_ptr<Tfrm_SaleManager> window;
};

TEST_F(SaleManagerTest, OpensOnTodayAndFiltersTheJournalByTimeTicketScaleAndClerk) {
  const QString today = QDate::currentDate().toString("MM-dd-yy");
  EXPECT_EQ(window->edt_BDAT->text(), today + " 00:00:00");
  EXPECT_EQ(window->edt_EDAT->text(), today + " 23:59:59");
  EXPECT_EQ(window->model(Page::Journal)->rowCount(), 0);

  // Worked through the journal: scale 1 on 4 March gives tickets 1 and 2; clerk 8 and ticket 5
  // each give ticket 5; from 09:00 on 4 March to the end of 5 March gives 09:30, 10:00 and ticket
  // 3 at 08:00 on 5 March. The 08:10:01 to 09:29:59 window misses ticket 1 by one second at the
  // start and ticket 5 by one second at the end.
  const struct {
    const char* begin;
    const char* end;
    int sno, pid, cid;
    std::vector<std::string> tickets;
  } cases[] = {
      {"03-04-24 00:00:00", "03-04-24 23:59:59", 0, 0, 0, {"1", "5", "2"}},  // the voided one listed too
      {"03-04-24 00:00:00", "03-04-24 23:59:59", 0, 1, 0, {"1", "2"}},
      {"03-04-24 00:00:00", "03-04-24 23:59:59", 0, 0, 8, {"5"}},
      {"03-04-24 00:00:00", "03-04-24 23:59:59", 5, 0, 0, {"5"}},
      {"03-04-24 09:00:00", "03-05-24 23:59:59", 0, 0, 0, {"5", "2", "3"}},
      {"03-04-24 08:10:01", "03-04-24 09:29:59", 0, 0, 0, {}},
      {"03-06-24 00:00:00", "03-06-24 23:59:59", 0, 9, 2, {"16", "17", "18"}},
  };
  for (const auto& c : cases) {
    setFilters(c.begin, c.end, c.sno, c.pid, c.cid);
    EXPECT_EQ(column(refreshed(Page::Journal), "SNO"), c.tickets) << c.begin << " " << c.pid << " " << c.cid;
  }

  // Filter text that is no number restricts nothing.
  setFilters("03-04-24 00:00:00", "03-04-24 23:59:59");
  window->edt_PID->setText("x1");
  // The three tickets of 4 March, as with no scale filter.
  EXPECT_EQ(refreshed(Page::Journal)->rowCount(), 3);
}

TEST_F(SaleManagerTest, TimeFieldsTakeIsoDatesAndAMangledDateIsRefusedUnqueried) {
  const struct {
    const char* begin;
    const char* end;
    std::vector<std::string> tickets;
  } cases[] = {
      {"2024-03-04", "2024-03-04", {"1", "5", "2"}},  // a date alone: the whole day
      {"2024-03-04 09:00:00", "2024-03-05", {"5", "2", "3"}},
      {"03-04-24 00:00:00", "2024-03-04 09:30:00", {"1", "5"}},
  };
  for (const auto& c : cases) {
    setFilters(c.begin, c.end);
    EXPECT_EQ(column(refreshed(Page::Journal), "SNO"), c.tickets) << c.begin << " " << c.end;
  }
  // Month 45, 30 February, a word and empty text. Each shows the refusal with the text quoted, and
  // the grid keeps the rows of the last valid query, the third case above.
  for (const char* mangled : {"03-45-24 00:00:00", "2024-02-30", "yesterday", ""}) {
    setFilters(mangled, "2024-03-04");
    QString refusal;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      refusal = box.text();
      box.accept();
    });
    SalesTableModel* model = refreshed(Page::Journal);
    EXPECT_EQ(refusal, QString("时间 \"%1\" 无效, 应为 YYYY-MM-DD 或 YYYY-MM-DD HH:NN:SS").arg(mangled))
        << mangled;
    EXPECT_EQ(column(model, "SNO"), (std::vector<std::string>{"1", "5"})) << "the last query's rows stay";
  }
}

TEST_F(SaleManagerTest, TheCurrentTransactionShowsItsLinesAndPaymentsWithTheirCaptions) {
  setFilters("03-04-24 00:00:00", "03-04-24 23:59:59");
  SalesTableModel* heads = refreshed(Page::Journal);
  ASSERT_EQ(heads->rowCount(), 3);
  // The head row shows the time in the station's format; its last column is the caption of the
  // sale type, and the voided ticket's last column is another caption.
  EXPECT_EQ(shownRow(heads, 0), (QStringList{"1", "03-04-24 08:10:00", "A1", "1", "7", "销售"}));
  EXPECT_EQ(shownRow(heads, 2).last(), "作废");

  // Selecting a head loads its lines and payments into their own models, which load separately, so
  // each is waited on.
  window->grid(Page::Journal)->selectRow(1);  // ticket 5
  SalesTableModel* lines = loadedFully(window->lineModel());
  SalesTableModel* pays = loadedFully(window->paymentModel());
  ASSERT_EQ(lines->rowCount(), 2);
  // ID, STATUS, PLUNO, PLUNAME, BCD, BLCNO, QTY, WEIGHT, SLPRC, SLAMT, NETAMT, DISAMT, DPTNO, GRPNO, TAGNO
  EXPECT_EQ(shownRow(lines, 0).mid(0, 12), (QStringList{"1", "正常", "100", "PLU 100", "2100", "R100", "0",
                                                        "0.500", "6.00", "3.00", "3.00", "0.00"}));
  EXPECT_EQ(shownRow(lines, 1)[1], "已删除");
  ASSERT_EQ(pays->rowCount(), 1);
  EXPECT_EQ(shownRow(pays, 0), (QStringList{"1", "", "3.00", "N1"}));  // method 24 has no caption

  window->grid(Page::Journal)->selectRow(0);
  // Selecting ticket 1 reloads the payments, so the test waits for that reload to end.
  ASSERT_TRUE(waitUntil([&] { return !pays->loading() && pays->rowCount() == 1; }));
  EXPECT_EQ(pays->index(0, 1).data().toString(), "现金");
}

TEST_F(SaleManagerTest, SummariesCountSalesOnlySkipDeletedLinesAndAverageByWeight) {
  setFilters("03-04-24 00:00:00", "03-04-24 23:59:59");
  // PID, QTY, WEIGHT, SLAMT, NETAMT, DISAMT
  SalesTableModel* byScale = refreshed(Page::ByScale);
  ASSERT_EQ(byScale->rowCount(), 2);
  // Scale 1: QTY 2 comes only from the 2 x PLU 200 line, weight 1.5, SLAMT 9.00 + 7.00, NETAMT
  // 8.50 + 7.00, discount 0.50; voided ticket 2 adds nothing. Scale 2 has just the 0.5 kg line,
  // because the deleted line is skipped.
  EXPECT_EQ(shownRow(byScale, 0), (QStringList{"1", "2", "1.500", "16.00", "15.50", "0.50"}));
  EXPECT_EQ(shownRow(byScale, 1), (QStringList{"2", "0", "0.500", "3.00", "3.00", "0.00"}));

  SalesTableModel* byClerk = refreshed(Page::ByClerk);
  EXPECT_EQ(column(byClerk, "CID"), (std::vector<std::string>{"7", "8"}));

  // PLUNO, PLUNAME, BLCNO, QTY, WEIGHT, SLAMT, NETAMT, DISAMT, AVGPRC_WEIGHT, AVGPRC_QTY
  SalesTableModel* byPlu = refreshed(Page::ByPlu);
  ASSERT_EQ(byPlu->rowCount(), 2);
  // PLU 100: weight 1.5 + 0.5, SLAMT 9.00 + 3.00, NETAMT 8.50 + 3.00, and 11.50 / 2.000 = 5.75 per
  // weight. PLU 200: only ticket 1's two units count, 7.00 / 2 = 3.50 per quantity.
  EXPECT_EQ(shownRow(byPlu, 0),
            (QStringList{"100", "PLU 100", "R100", "0", "2.000", "12.00", "11.50", "0.50", "5.75", "0.00"}));
  EXPECT_EQ(shownRow(byPlu, 1),
            (QStringList{"200", "PLU 200", "R200", "2", "0.000", "7.00", "7.00", "0.00", "0.00", "3.50"}));
  window->edt_PLUNO->setText("200");
  EXPECT_EQ(column(refreshed(Page::ByPlu), "PLUNO"), (std::vector<std::string>{"200"}));
}

TEST_F(SaleManagerTest, RefreshKeepsTheCurrentRowNumberOnlyWhileTheResultStillHasIt) {
  setFilters("03-06-24 00:00:00", "03-06-24 23:59:59");
  QTableView* grid = window->grid(Page::Journal);
  ASSERT_EQ(refreshed(Page::Journal)->rowCount(), 8);
  grid->selectRow(6);  // row 7
  ASSERT_EQ(refreshed(Page::Journal)->rowCount(), 8);
  EXPECT_EQ(grid->currentIndex().row(), 6);
  window->edt_CID->setText("1");
  ASSERT_EQ(refreshed(Page::Journal)->rowCount(), 5);
  // The clerk-1 result has 5 rows, so the old row 6 is gone and the current row falls back to 0.
  EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(SaleManagerTest, ThePrintedReportHoldsTheTotalsWorkedOutByHand) {
  setFilters("03-04-24 00:00:00", "03-04-24 23:59:59");
  // Both summaries are run first, since the report is made from a query that has been opened.
  refreshed(Page::ByScale);
  refreshed(Page::ByPlu);
  const struct {
    Page page;
    QStringList expected;
  } cases[] = {
      // Total: QTY 2, WEIGHT 1.5 + 0.5, SLAMT 16 + 3, NETAMT 15.50 + 3, DISAMT 0.50.
      {Page::ByScale,
       {"按机号汇总", "03-04-24 00:00:00", "03-04-24 23:59:59", "合计", "2.000", "19.00", "18.50", "16.00"}},
      {Page::ByPlu, {"按商品汇总", "合计", "2.000", "19.00", "18.50", "5.75", "3.50"}},
  };
  for (const auto& c : cases) {
    const std::string pdf = tempFile("report.pdf");
    window->savePdf(c.page, QString::fromStdString(pdf));
    QProcess text;
    // Reads the PDF back with the external pdftotext tool, keeping its layout.
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& expected : c.expected) {
      EXPECT_TRUE(out.contains(expected)) << expected.toStdString() << "\n" << out.toStdString();
    }
    // The total line: the caption, then the sums in column order.
    const QString total = out.section("合计", 1).section('\n', 0, 0).simplified();
    if (c.page == Page::ByScale) {
      EXPECT_EQ(total, "2 2.000 19.00 18.50 0.50");
    }
  }
}

TEST_F(SaleManagerTest, TheChartPageShowsEachKindsFigureOverTheFiltersAndSavesItAsPngAndPdf) {
  const struct {
    int kind;  // as the list offers them: hour, day, department, group, PLU
    int pid;
    QStringList bars;  // "label=value"; the hours without sales left out
  } cases[] = {
      // 08: 15.50 + 12.00 + 8 x 1.00; 09: 3.00; the voided sale of 10:00 counts nowhere.
      {0, 0, {"08=35.50", "09=3.00"}},
      {1, 0, {"2024-03-04=18.50", "2024-03-05=12.00", "2024-03-06=8.00"}},
      {2, 0, {"1=38.50"}},
      {2, 9, {"1=8.00"}},  // the scale filter above the pages applies
      {3, 0, {"2=38.50"}},
      {4, 0, {"100 PLU 100=23.50", "300 PLU 300=8.00", "200 PLU 200=7.00"}},
  };
  window->page_Main->setCurrentIndex(Tfrm_SaleManager::kChartPage);
  for (const auto& c : cases) {
    setFilters("03-04-24 00:00:00", "03-06-24 23:59:59", 0, c.pid);
    window->cbx_ChartKind->setCurrentIndex(c.kind);
    QTest::mouseClick(window->findChild<QPushButton*>("btn_RefreshChart"), Qt::LeftButton);
    QStringList figure;
    // Hours with no sales are left out of the comparison; the other kinds keep every bar.
    for (const auto& bar : window->chartFigure().bars)
      if (c.kind != 0 || bar.value != 0)
        figure << QString("%1=%2").arg(QString::fromStdString(bar.label)).arg(bar.value, 0, 'f', 2);
    EXPECT_EQ(figure, c.bars) << c.kind;
    // What the page shows is that figure (the PLUs lie best first from the top).
    QChart* chart = window->img_Chart->chart();
    ASSERT_EQ(chart->series().size(), 1);
    const auto* categories =
        qobject_cast<QBarCategoryAxis*>(chart->axes(c.kind == 4 ? Qt::Vertical : Qt::Horizontal).value(0));
    ASSERT_NE(categories, nullptr);
    const auto* values = static_cast<QAbstractBarSeries*>(chart->series().front())->barSets().front();
    QStringList shown;
    for (qsizetype i = 0; i < values->count(); ++i)
      if (c.kind != 0 || values->at(i) != 0)
        shown << QString("%1=%2").arg(categories->at(i)).arg(values->at(i), 0, 'f', 2);
    if (c.kind == 4) std::reverse(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.bars) << c.kind;
  }

  const QString png = QString::fromStdString(tempFile("chart.png"));
  window->saveChart(png);
  const QImage picture(png);
  EXPECT_FALSE(picture.isNull());
  // Only the image's existence and its landscape shape are checked.
  EXPECT_GT(picture.width(), picture.height());
  const std::string pdf = tempFile("chart.pdf");
  window->saveChart(QString::fromStdString(pdf));
  QProcess text;
  text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  ASSERT_TRUE(text.waitForFinished(20000));
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  for (const char* expected : {"销售额前十的商品", "03-04-24 00:00:00", "PLU 100", "PLU 300"})
    EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n" << out.toStdString();
}

TEST_F(SaleManagerTest, AnExportNeedsItsQueryOpen) {
  // The clerk page has not been shown, so its query never ran.
  try {
    // The clerk page's query was never opened, so the export throws and no file is created.
    window->exportSummary(Page::ByClerk, exchange::ExportFormat::Csv,
                          QString::fromStdString(tempFile("x.csv")));
    FAIL() << "exported without an open query";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "数据集未打开");
  }
  EXPECT_FALSE(std::filesystem::exists(tempFile("x.csv")));
}

TEST_F(SaleManagerTest, DeletingARangeAsksFirstAndSaysHowManyTransactionsWent) {
  setFilters("03-04-24 00:00:00", "03-04-24 23:59:59", /*sno*/ 5, /*pid*/ 2);  // ignored by the delete
  // Three double clicks on the top panel show the delete button, which the test needs before
  // clicking it.
  for (int i = 0; i < 3; ++i) QTest::mouseDClick(window->pan_Top, Qt::LeftButton);
  ASSERT_TRUE(window->btn_Delete->isVisible());

  const std::int64_t heads = count("select count(*) from POS_HEAD");
  const struct {
    QMessageBox::StandardButton answer;
    std::int64_t removed;
  } cases[] = {{QMessageBox::No, 0}, {QMessageBox::Yes, 3}};
  for (const auto& c : cases) {
    QString question, report;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      question = box.text();
      if (c.answer == QMessageBox::Yes)
        whenModal<QMessageBox>([&](QMessageBox& done) {
          report = done.text();
          done.accept();
        });
      box.button(c.answer)->click();
    });
    QTest::mouseClick(window->btn_Delete, Qt::LeftButton);
    EXPECT_TRUE(question.contains("03-04-24 00:00:00") && question.contains("03-04-24 23:59:59"))
        << question.toStdString();
    EXPECT_EQ(report, c.removed ? QString("删除交易 %1 笔").arg(c.removed) : QString());
    EXPECT_EQ(count("select count(*) from POS_HEAD"), heads - c.removed);
  }
  // Lines and payments of the removed tickets are gone too, found by the date in their UID; the
  // single head of 5 March remains.
  EXPECT_EQ(count("select count(*) from POS_DETAIL where UID like '%-20240304%'"), 0);
  EXPECT_EQ(count("select count(*) from POS_PAY where UID like '%-20240304%'"), 0);
  EXPECT_EQ(count("select count(*) from POS_HEAD where DAT like '2024-03-05%'"), 1);
  // The journal no longer lists them.
  ASSERT_TRUE(waitUntil([&] { return !window->model(Page::Journal)->loading(); }));
  EXPECT_EQ(window->model(Page::Journal)->rowCount(), 0);
}

TEST_F(SaleManagerTest, AnExportedJournalImportsBackUnchanged) {
  setFilters("03-04-24 00:00:00", "03-06-24 23:59:59");
  refreshed(Page::Journal);
  // A fingerprint of every detail line in a fixed order; equality before and after the round trip
  // shows the import restored each field listed.
  const std::string lines =
      "select group_concat(UID || '|' || ID || '|' || PLUNO || '|' || QTY || '|' || NETAMT || '|' || "
      "DISAMT || '|' || STATUS, ';') from (select * from POS_DETAIL order by UID, ID)";
  const auto snapshot = [&] {
    SQLite::Statement q(station.db().db(), lines);
    q.executeStep();
    return q.getColumn(0).getString();
  };
  const std::string before = snapshot();
  const QString file = QString::fromStdString(tempFile("journal.xml"));
  QString said;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    said = box.text();
    box.accept();
  });
  window->exportJournal(file);
  EXPECT_EQ(said, "交易流水导出完成");

  station.db().exec("delete from POS_DETAIL");
  station.db().exec("delete from POS_PAY");
  station.db().exec("delete from POS_HEAD");
  whenModal<QMessageBox>([&](QMessageBox& box) {
    said = box.text();
    box.accept();
  });
  // Importing the same file twice still leaves 12 heads (4 from 4 and 5 March plus 8 from 6
  // March), so the second import adds no copies.
  window->importXml({file, file});  // twice: still one copy of each
  EXPECT_EQ(said, "功能执行完成.");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(count("select count(*) from POS_HEAD"), 12);
}

}  // namespace
}  // namespace steelyard::gui

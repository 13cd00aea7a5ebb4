// The SQL client window against the simulator's SQL service over loopback
// (answer text, done, a dataset of every field type, the history), and
// against a peer that sends replies no scale should send.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "core/store/scale_table.h"
#include "gui/ribbon.h"
#include "gui/sqlclient/data_client_window.h"
#include "gui/sqlclient/dataset_model.h"
#include "gui/texts.h"
#include "gui_test_support.h"
#include "link/scripted_peer.h"

namespace steelyard::gui {
namespace {

using link::testing::Bytes;
using link::testing::concat;
using link::testing::hex;
using testing::Station;
using testing::whenModal;

// Page indices of page_Result as the tests expect them: a statement with no rows, or an error,
// leaves page 0 shown, while a SELECT that returns rows switches to page 1.
constexpr int kResultPage = 0;
constexpr int kDataSetPage = 1;

// Reads through data() with its default role, so the value is the text the grid would display for
// that cell.
QString cell(const DatasetModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

// Runs the statement as the button does (the click returns when the answer
// is shown); the text of the error box it opened, "" when none opened.
QString execute(Tfrm_DataClient& w, const QString& statement) {
  // The button runs whatever mem_SQL holds, so the statement has to be put there before the click.
  w.mem_SQL->setPlainText(statement);
  struct Watch {
    bool over = false;
    QString error;
  };
  // Shared so that both this function and the queued poll see the same flag and error text, even
  // if a poll fires after the click returns.
  auto watch = std::make_shared<Watch>();
  // The poll refers to itself only through a weak pointer. Once execute returns and drops poll, a
  // copy still waiting on a timer can no longer lock it and stops rescheduling.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [watch, weak = std::weak_ptr<std::function<void()>>(poll)] {
    // Set once the click has returned; a poll still queued after that does nothing.
    if (watch->over) return;
    // A box that is modal while the click runs is the window's error report. Its text is kept, and
    // accepting it lets the click finish.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      watch->error = box->text();
      box->accept();
      return;
    }
    // No box yet: look again in 10 ms, but only while execute still owns the poll.
    if (const auto again = weak.lock()) QTimer::singleShot(10, *again);
  };
  // Queued before the click, because the click does not return until the answer is shown, and an
  // error box would block it.
  QTimer::singleShot(0, *poll);
  QTest::mouseClick(w.btn_Execute, Qt::LeftButton);
  watch->over = true;
  return watch->error;
}

// Runs one simulated scale, registered as station scale 4, and sends CREATE, INSERT and SELECT to
// its SQL service through the window.
TEST(DataClientWindow, ShowsTheAnswerTextOrTheRowsOfTheScalesSqlService) {
  Station station;
  jobs::testing::SimScales scales({"127.0.97.1"});
  store::addScale(station.db(), {4, scales.address(0), "", true, {}});
  QStringList history;
  // The window records each statement it runs into history. The same list then seeds a second
  // window at the end.
  Tfrm_DataClient w(station.db(), history, "192.168.1.11");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The station's scale is offered first.
  EXPECT_EQ(w.cbx_ScaleServerIP->currentText(), QString::fromStdString(scales.address(0)));

  // One column of each field type the grid must format. CREATE returns no rows, so the text page
  // is expected to show "OK".
  EXPECT_EQ(execute(w,
                    "CREATE TABLE T(S TEXT, SI SMALLINT, I INT, W WORD, B BOOLEAN, F FLOAT, C CURRENCY, "
                    "D BCD, DA DATE, TI TIME, DT DATETIME, A AUTOINC, L BIGINT)"),
            "");
  EXPECT_EQ(w.mem_Result->toPlainText(), "OK");
  EXPECT_EQ(w.page_Result->currentIndex(), kResultPage);
  // 9007199254740993 is 2^53 + 1. If the value went through a double it would come back as
  // 9007199254740992, so the exact text below proves BIGINT is carried whole.
  EXPECT_EQ(execute(w,
                    "INSERT INTO T VALUES('名字', -12, 100000, 65535, 1, 0.125, 4.92, 1234.5678, "
                    "'2024-03-04', '08:12:40', '2024-03-04 08:12:40', 7, 9007199254740993)"),
            "");
  EXPECT_EQ(execute(w, "SELECT * FROM T"), "");
  EXPECT_EQ(w.page_Result->currentIndex(), kDataSetPage);
  EXPECT_EQ(w.mem_Result->toPlainText(), "OK");
  const DatasetModel& model = *w.model();
  // For each column: the header, the text the grid must show, and whether the cell is
  // right-aligned. Numeric columns are expected on the right; text, boolean and date/time columns
  // are not.
  const struct {
    const char* name;
    const char* text;
    bool right;
  } fields[] = {
      {"S", "名字", false},
      {"SI", "-12", true},
      {"I", "100000", true},
      {"W", "65535", true},
      {"B", "True", false},
      {"F", "0.125", true},
      {"C", "4.92", true},
      {"D", "1234.5678", true},
      {"DA", "2024-03-04", false},
      {"TI", "08:12:40", false},
      {"DT", "2024-03-04 08:12:40", false},
      {"A", "7", true},
      {"L", "9007199254740993", true},
  };
  ASSERT_EQ(model.rowCount(), 1);
  ASSERT_EQ(model.columnCount(), static_cast<int>(std::size(fields)));
  for (int c = 0; c < model.columnCount(); ++c) {
    const auto& f = fields[c];
    EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), f.name);
    EXPECT_EQ(cell(model, 0, c), QString::fromUtf8(f.text)) << f.name;
    // Only the AlignRight bit is compared, so any vertical alignment flags make no difference.
    const auto align = model.data(model.index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_EQ((align & Qt::AlignRight) != 0, f.right) << f.name;
  }

  // The service's error text goes to the result memo; the rows stay in the grid.
  EXPECT_EQ(execute(w, "SELECT * FROM NO_SUCH_TABLE"), "");
  EXPECT_EQ(w.page_Result->currentIndex(), kResultPage);
  EXPECT_TRUE(w.mem_Result->toPlainText().contains("NO_SUCH_TABLE"));
  // The failed statement leaves the row from the earlier SELECT in the grid.
  EXPECT_EQ(model.rowCount(), 1);

  // Most recent first, each statement once; a new window offers them again.
  execute(w, "SELECT * FROM T");
  // Four distinct statements ran: CREATE, INSERT, SELECT and the failed SELECT. Running SELECT
  // again moved it to the front instead of adding a fifth entry.
  ASSERT_EQ(history.size(), 4);
  EXPECT_EQ(history[0], "SELECT * FROM T");
  EXPECT_EQ(history[1], "SELECT * FROM NO_SUCH_TABLE");
  // A new window built over the same list fills cbx_History from it and puts the most recent
  // statement into mem_SQL.
  Tfrm_DataClient again(station.db(), history, "192.168.1.11");
  EXPECT_EQ(again.cbx_History->count(), 4);
  EXPECT_EQ(again.mem_SQL->toPlainText(), "SELECT * FROM T");
  again.cbx_History->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which QComboBox emits only for a user's choice, so
  // the signal is emitted here as a pick by the user would.
  emit again.cbx_History->activated(1);
  EXPECT_EQ(again.mem_SQL->toPlainText(), "SELECT * FROM NO_SUCH_TABLE");
}

// Little-endian 32-bit value: for example, le32(8) gives the bytes 08 00 00 00.
Bytes le32(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 24)};
}

TEST(DataClientWindow, AReplyNoScaleShouldSendShowsAnErrorAndKeepsTheResult) {
  Station station;
  const std::string statement = "SELECT 1";
  // The exact bytes the peer expects from the window: the leading byte, the statement's length (8
  // for "SELECT 1") as le32, then the statement text.
  const Bytes request = concat({hex("DA"), le32(8), Bytes(statement.begin(), statement.end())});
  // one text field named "a", then a row whose text claims 4 GB
  const Bytes oneField = hex("0100 01000000 61 01000000 61 0000 01 00");
  // closeAfter makes the peer hang up after replying. error is the exact text the box must show,
  // or null when any non-empty text is enough.
  const struct {
    const char* what;
    Bytes reply;
    bool closeAfter;
    const char* error;
  } cases[] = {
      {"dataset that ends inside a row", concat({hex("01 01"), le32(21), oneField, hex("FFFFFFFF 78")}),
       false, "Stream read error"},
      {"field count beyond the definitions",
       concat({hex("01 01"), le32(16), hex("FFFF"), Bytes(oneField.begin() + 2, oneField.end())}), false,
       "Stream read error"},
      {"stream length beyond what arrives", concat({hex("01 01 FFFFFF7F 0000")}), true, nullptr},
      {"error text cut short", concat({hex("00 FFFFFFFF 41")}), true, nullptr},
      {"no second byte", hex("01"), true, nullptr},
  };
  QStringList history;
  Tfrm_DataClient w(station.db(), history, "192.168.1.11");
  w.show();
  w.mem_Result->setPlainText("earlier result");
  for (const auto& c : cases) {
    // A fresh peer for each case on the same loopback address; its port is only known once start()
    // has run.
    link::testing::ScriptedPeer peer("127.0.97.21");
    peer.expect(request).reply(c.reply);
    if (c.closeAfter) peer.close();
    peer.start();
    // The editable combo's text gives the host and port the window connects to for the next
    // statement.
    w.cbx_ScaleServerIP->setEditText(QString("127.0.97.21:%1").arg(peer.port()));
    const QString error = execute(w, QString::fromStdString(statement));
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.what;
    } else {
      EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // The memo text set before the loop must survive every bad reply, and the grid must stay
    // empty.
    EXPECT_EQ(w.mem_Result->toPlainText(), "earlier result") << c.what;
    EXPECT_EQ(w.model()->rowCount(), 0) << c.what;
    // finish() must report nothing, so in each case the window sent the request the peer was
    // scripted to expect.
    EXPECT_EQ(peer.finish(), "") << c.what;
  }
}

TEST(DataClientWindow, TheMainWindowOpensItAtTheTenthGestureOnTheSystemTab) {
  Station station;
  Tfrm_MainFrame& main = station.window();
  QTabBar* tabs = main.ribbon()->tabBar();
  // Tab 3 is the one the test clicks as the system tab; each click lands at its centre.
  const QPoint systemTab = tabs->tabRect(3).center();
  const auto all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  // The held keys are remembered from the last input event: release them after.
  struct ReleaseKeys {
    QTabBar* tabs;
    // Runs however the test ends: a click on tab 0 with no keys held, so later tests do not
    // inherit the modifiers.
    ~ReleaseKeys() { QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center()); }
  } release{tabs};
  bool opened = false;
  // Set up before any click. The dialog is modal, so the tenth click would not return until it
  // closes; rejecting it records that it opened and lets the test go on.
  whenModal<Tfrm_DataClient>([&](Tfrm_DataClient& w) {
    opened = true;
    w.reject();
  });
  // Clicks without all three keys do not count.
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, systemTab);
  // Nine clicks with all three keys, following one that lacked Alt, must not be enough to open it.
  for (int i = 0; i < 9; ++i) QTest::mouseClick(tabs, Qt::LeftButton, all, systemTab);
  EXPECT_FALSE(opened);
  // The tenth click with all three keys opens the dialog.
  QTest::mouseClick(tabs, Qt::LeftButton, all, systemTab);
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace steelyard::gui

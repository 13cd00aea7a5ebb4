/*
 * Builds two group boxes of line edits from the kMarketEdits table: one for market properties and
 * one for machine and stall properties. Each box has send and receive buttons that run jobs
 * through the shared context. loadPage and storePage move text between the edits and
 * context_.config.MarketInfo through TMarketInfo's property table, naming each property by its
 * string. edits_ runs parallel to kMarketEdits, so index i ties an edit to its table row.
 * Receiving copies only the members carried by the chosen file from the scale's config into the
 * window's, then reloads the edits.
 */
#include "gui/config/market_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "core/content/documents.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// property is the name looked up in TMarketInfo's property table, and name becomes the edit's
// object name. number marks text that must parse as a number before it is stored, and stall picks
// the group box that shows the row.
struct MarketEdit {
  const char* property;  // of TMarketInfo
  const char* name;
  Id caption;
  bool number;
  bool stall;  // file 21 (machine and stall), else file 20 (market)
};
// Row order fixes the index of each edit in edits_ and the order of rows in each group's form.
constexpr MarketEdit kMarketEdits[] = {
    {"MarketNo", "edt_MarketNo", Id::str_cfgp_market_marketno, true, false},
    {"MarketName", "edt_MarketName", Id::str_cfgp_market_marketname, false, false},
    {"NodeNo", "edt_MarketNode", Id::str_cfgp_market_nodeno, false, false},
    {"NodeName", "edt_MarketNodeName", Id::str_cfgp_market_nodename, false, false},
    {"UploadServerAddr", "edt_UploadIP", Id::str_cfgp_market_uploadip, false, false},
    {"UploadServerPort", "edt_UploadPort", Id::str_cfgp_market_uploadport, true, false},
    {"DownloadServerAddr", "edt_DownloadIP", Id::str_cfgp_market_downloadip, false, false},
    {"DownloadServerPort", "edt_DownloadPort", Id::str_cfgp_market_downloadport, true, false},
    {"DownloadMainPGAddr", "edt_DownloadMainPGAddr", Id::str_cfgp_market_mainpgaddr, false, false},
    {"WebServiceAddr", "edt_MarketWebSvcURL", Id::str_cfgp_market_websvcurl, false, false},
    {"QRPrefix", "edt_MarketQRPrefix", Id::str_cfgp_market_qrprefix, false, false},
    {"QRSurfix", "edt_MarketQRSurfix", Id::str_cfgp_market_qrsurfix, false, false},
    {"POSNO", "edt_ScaleNo", Id::str_cfgp_market_posno, true, true},
    {"StallID", "edt_StallCode", Id::str_cfgp_market_stallid, false, true},
    {"StallNo", "edt_StallNo", Id::str_cfgp_market_stallno, false, true},
    {"StallBEIANNo", "edt_StallBEINO", Id::str_cfgp_market_stallbeianno, false, true},
    {"StallName", "edt_StallName", Id::str_cfgp_market_stallname, false, true},
    {"StallIDNO", "edt_StallIDNO", Id::str_cfgp_market_stallidno, false, true},
    {"StallPhone", "edt_StallPhone", Id::str_cfgp_market_stallphone, false, true},
    {"VIIServer", "edt_VIIServer", Id::str_cfgp_market_viiserver, false, true},
};

}  // namespace

MarketPage::MarketPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_Market");
  auto* row = new QHBoxLayout(this);
  // Each group carries the object names and captions of its two buttons, plus the stall flag that
  // selects which rows of kMarketEdits it shows.
  struct Group {
    Id caption;
    bool stall;
    const char* sendName;
    Id sendCaption;
    const char* receiveName;
    Id receiveCaption;
  };
  const Group groups[] = {
      {Id::str_cfgp_market_group, false, "btn_DownloadMarketInfo", Id::str_cfgp_send, "btn_UploadMarketInfo",
       Id::str_cfgp_receive},
      {Id::str_cfgp_stall_group, true, "btn_DownloadHareware", Id::str_cfgp_stall_send, "btn_UploadHareware",
       Id::str_cfgp_stall_receive},
  };
  // edits_ is sized before the loop so each group fills its own slots. Every row's stall flag
  // matches exactly one of the two groups, so after both passes every slot is set.
  edits_.resize(std::size(kMarketEdits));
  for (const Group& g : groups) {
    auto* box = new QGroupBox(msg(g.caption), this);
    auto* column = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < std::size(kMarketEdits); ++i) {
      const MarketEdit& e = kMarketEdits[i];
      // Rows that belong to the other group are skipped here and get their edit in that group's
      // pass.
      if (e.stall != g.stall) continue;
      edits_[i] = namedEdit(e.name, box);
      addRow(form, e.caption, edits_[i]);
    }
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    // The flag is copied out of g because g refers into the local groups array, which is gone once
    // the constructor returns. The button lambdas run later and must capture a value.
    const bool stall = g.stall;
    buttons->addWidget(commandButton(context_, box, g.sendName, g.sendCaption, [this, stall] {
      sendSettings(context_, stall ? jobs::jobClass<content::TDownloadHardwareThread>()
                                   : jobs::jobClass<content::TDownloadMarketInfoThread>());
    }));
    buttons->addWidget(
        commandButton(context_, box, g.receiveName, g.receiveCaption, [this, stall] { receive(stall); }));
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    row->addWidget(box);
  }
}

// A linear strcmp search over the table; a property name with no row gives nullptr.
QLineEdit* MarketPage::edit(const char* property) const {
  for (std::size_t i = 0; i < std::size(kMarketEdits); ++i)
    if (std::strcmp(kMarketEdits[i].property, property) == 0) return edits_[i];
  return nullptr;
}

void MarketPage::loadPage() {
  const auto& table = store::TMarketInfo::properties();
  for (std::size_t i = 0; i < std::size(kMarketEdits); ++i)
    edits_[i]->setText(qs(table.getText(context_.config.MarketInfo, kMarketEdits[i].property).value_or("")));
}

void MarketPage::storePage() {
  const auto& table = store::TMarketInfo::properties();
  // Only after every row has gone into the copy is the copy assigned back. A refusal that leaves
  // the loop therefore lands none of the earlier rows either.
  store::TMarketInfo info = context_.config.MarketInfo;  // all or nothing
  for (std::size_t i = 0; i < std::size(kMarketEdits); ++i) {
    const MarketEdit& e = kMarketEdits[i];
    QString text = edits_[i]->text();
    if (e.number) {
      // Number text that does not parse skips the row, so the copy keeps its previous value.
      // Parsed text is trimmed so blanks around the digits never reach storeTyped.
      if (!numberOf(text)) continue;
      text = text.trimmed();
    }
    storeTyped(table, info, e.property, text, edits_[i]);
  }
  context_.config.MarketInfo = std::move(info);
}

void MarketPage::receive(bool hardware) {
  // One flag picks the job and the file together: true gives the hardware job and file, false the
  // market-info ones.
  const auto job = hardware ? jobs::jobClass<content::TUploadFileHardwareThread>()
                            : jobs::jobClass<content::TUploadFileMarketInfoThread>();
  // The lambda decides what reaches the window's config: only the members marketRecordsOfFile
  // lists for that same file. Receiving one group's file therefore leaves the other group's values
  // untouched.
  const bool received = receiveSettings(
      context_, job, hardware ? link::kFileHardware : link::kFileMarketInfo,
      [hardware](store::TXDBConfig& window, const store::TXDBConfig& scale) {
        // Only the properties the file carries.
        for (const auto& record :
             content::marketRecordsOfFile(hardware ? link::kFileHardware : link::kFileMarketInfo))
          std::visit([&](auto member) { window.MarketInfo.*member = scale.MarketInfo.*member; },
                     record.field);
      });
  // The edits are refilled only when the receive succeeded.
  if (received) loadPage();
}

std::unique_ptr<ConfigPage> createMarketPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<MarketPage>(context, parent);
}

}  // namespace steelyard::gui

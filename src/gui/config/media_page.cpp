/*
 * Edits three parts of the shared config: the scroll messages, the picture and video package file
 * names with their send buttons, and the idle times with the media mode. A scroll message is
 * written back into context_.config on every change made in its detail form. The idle values, mode
 * and file names are stored only when storePage runs. The showing_ flag guards against feedback:
 * while the page fills the list or the form, showMessage and storeMessage return at once, so
 * filling never writes half-set fields back.
 */
#include "gui/config/media_page.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/content/media_records.h"
#include "core/i18n/error.h"
#include "core/jobs/chunked_file_jobs.h"
#include "core/store/field_limits.h"
#include "gui/config/page_support.h"
#include "gui/error_box.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// storeMessage stores this font when the font edit is left blank.
constexpr int kDefaultFont = 26;  // a font size that is no number

QLineEdit* digitsEdit(QWidget* parent, const char* name) {
  QLineEdit* edit = namedEdit(name, parent);
  // The edit accepts empty text or up to nine digits. Signs and blanks cannot be typed, so a typed
  // value stays within 0..999999999.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
  return edit;
}

// An edit's number as a byte keeps it (modulo 256); `otherwise` when the
// text is no number.
std::uint8_t byteOf(const QLineEdit* edit, int otherwise) {
  // For example, "300" gives 44 and blank text gives `otherwise`.
  return static_cast<std::uint8_t>(numberOf(edit->text()).value_or(otherwise) % 256);
}

// The number of a byte setting; `previous` when the text is no number.
std::uint8_t byteSetting(const QLineEdit* edit, std::uint8_t previous) {
  const std::optional<long long> n = numberOf(edit->text());
  if (!n) return previous;
  const long long v = *n;
  // For example, "300" raises the range error naming the edit's caption, "12" gives 12, and a
  // blank edit keeps `previous`.
  if (v < 0 || v > 255)
    throw Exception::fromCatalog(Id::err_field_out_of_range, captionOf(edit).toStdString(),
                                 edit->text().trimmed().toStdString(), std::string("0..255"));
  return static_cast<std::uint8_t>(v);
}

}  // namespace

MediaPage::MediaPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_Media");
  auto* column = new QVBoxLayout(this);

  auto* scroll = new QGroupBox(msg(Id::str_cfgp_scroll_group), this);
  auto* scrollRow = new QHBoxLayout(scroll);
  lst_SCROLLMSG = new QListWidget(scroll);
  lst_SCROLLMSG->setObjectName("lst_SCROLLMSG");
  scrollRow->addWidget(lst_SCROLLMSG, 1);
  auto* fields = new QVBoxLayout;
  auto* form = new QFormLayout;
  edt_SCROLLMSG_FONT = digitsEdit(scroll, "edt_SCROLLMSG_FONT");
  addRow(form, Id::str_cfgp_scroll_font, edt_SCROLLMSG_FONT);
  edt_SCROLLMSG_CONTEXT = namedEdit("edt_SCROLLMSG_CONTEXT", scroll);
  addRow(form, Id::str_cfgp_scroll_context, edt_SCROLLMSG_CONTEXT);
  edt_SCROLLMSG_MODE = new QComboBox(scroll);
  edt_SCROLLMSG_MODE->setObjectName("edt_SCROLLMSG_MODE");
  edt_SCROLLMSG_MODE->addItems(
      {msg(Id::str_scrollmsg_mode_righttoleft), msg(Id::str_scrollmsg_mode_lefttoright)});
  addRow(form, Id::str_cfgp_scroll_mode, edt_SCROLLMSG_MODE);
  auto* colours = new QHBoxLayout;
  edt_SCROLLMSG_COLORR = digitsEdit(scroll, "edt_SCROLLMSG_COLORR");
  edt_SCROLLMSG_COLORG = digitsEdit(scroll, "edt_SCROLLMSG_COLORG");
  edt_SCROLLMSG_COLORB = digitsEdit(scroll, "edt_SCROLLMSG_COLORB");
  colours->addWidget(edt_SCROLLMSG_COLORR);
  // R's edit goes first without an inline label because its caption, colourLabel, becomes the form
  // row's label below. G and B each get a label beside their edit.
  for (auto [caption, edit] : {std::pair{Id::str_cfgp_scroll_color_g, edt_SCROLLMSG_COLORG},
                               std::pair{Id::str_cfgp_scroll_color_b, edt_SCROLLMSG_COLORB}}) {
    auto* label = new QLabel(msg(caption), scroll);
    label->setBuddy(edit);
    colours->addWidget(label);
    colours->addWidget(edit);
  }
  colours->addWidget(commandButton(context_, scroll, "btn_SELECTCOLOR", Id::str_cfgp_scroll_select_color,
                                   [this] { btn_SELECTCOLORClick(); }));
  auto* colourLabel = new QLabel(msg(Id::str_cfgp_scroll_color_r), scroll);
  colourLabel->setBuddy(edt_SCROLLMSG_COLORR);
  form->addRow(colourLabel, colours);
  fields->addLayout(form);
  auto* scrollButtons = new QHBoxLayout;
  scrollButtons->addWidget(
      commandButton(context_, scroll, "btn_SendSCROLLMSG", Id::str_cfgp_scroll_send,
                    [this] { sendSettings(context_, jobs::jobClass<content::TDownloadSCROLLMSGThread>()); }));
  scrollButtons->addWidget(
      commandButton(context_, scroll, "btn_RecvSCROLLMSG", Id::str_cfgp_receive_from_scale, [this] {
        const bool received = receiveSettings(
            context_, jobs::jobClass<content::TUploadSCROLLMSGThread>(), link::kFileScrollMessage,
            [](store::TXDBConfig& window, const store::TXDBConfig& scale) {
              // Only the scroll-message items are copied from the scale's config; every other
              // setting in the window's config stays as it was.
              for (std::size_t i = 0; i < store::TScrollTextConfig::kCount; ++i)
                window.ScrollTextConfig.Items(i) = scale.ScrollTextConfig.Items(i);
            });
        // Refills the list captions and the form from the received messages.
        if (received) loadScrollMessages();
      }));
  scrollButtons->addStretch(1);
  fields->addLayout(scrollButtons);
  fields->addStretch(1);
  scrollRow->addLayout(fields, 2);
  column->addWidget(scroll, 1);

  auto* packages = new QGridLayout;
  struct Package {
    QLineEdit** edit;
    const char* name;
    const char* selectName;
    Id selectCaption;
    const char* sendName;
    Id sendCaption;
    jobs::JobClass job;
  };
  const Package rows[] = {
      {&edt_PICTFileName, "edt_PICTFileName", "btn_SELECTPICT", Id::str_cfgp_media_select_pict,
       "btn_DownloadPICT", Id::str_cfgp_media_send_pict, jobs::jobClass<jobs::TDownloadPICTThread>()},
      {&edt_MPEGFileName, "edt_MPEGFileName", "btn_SELECTMPEG", Id::str_cfgp_media_select_mpeg,
       "btn_DownloadMPEG", Id::str_cfgp_media_send_mpeg, jobs::jobClass<jobs::TDownloadMPEGThread>()},
  };
  int line = 0;
  for (const Package& p : rows) {
    // Both lambdas capture this edit pointer by value, since the loop's Package reference is gone
    // once the constructor returns.
    QLineEdit* edit = new QLineEdit(this);
    edit->setObjectName(p.name);
    *p.edit = edit;
    packages->addWidget(commandButton(context_, this, p.selectName, p.selectCaption,
                                      [this, edit] {
                                        const QString path =
                                            chooseOpenFile(this, Id::str_cfgp_filter_package);
                                        if (!path.isEmpty()) edit->setText(path);
                                      }),
                        line, 0);
    packages->addWidget(edit, line, 1);
    packages->addWidget(commandButton(context_, this, p.sendName, p.sendCaption,
                                      [this, edit, job = p.job] {
                                        // The job takes the path as currently typed, not the one
                                        // saved in config, so a changed path is sent without
                                        // running storePage first.
                                        context_.station.RunJobOnSelectedScales(
                                            job, edit->text().toStdString(), {});
                                      }),
                        line, 2);
    ++line;
  }
  column->addLayout(packages);

  auto* control = new QGroupBox(msg(Id::str_cfgp_media_group), this);
  auto* controlRow = new QHBoxLayout(control);
  auto* controlForm = new QFormLayout;
  edt_MSGIDLE = digitsEdit(control, "edt_MSGIDLE");
  addRow(controlForm, Id::str_cfgp_media_msgidle, edt_MSGIDLE);
  edt_PICTIDLE = digitsEdit(control, "edt_PICTIDLE");
  addRow(controlForm, Id::str_cfgp_media_pictidle, edt_PICTIDLE);
  controlRow->addLayout(controlForm);
  auto* modes = new QGroupBox(msg(Id::str_cfgp_media_mode_group), control);
  modes->setObjectName("rgp_MediaMode");
  auto* modeColumn = new QVBoxLayout(modes);
  const Id modeCaptions[] = {Id::str_mediamode_caption_disable, Id::str_mediamode_caption_pict,
                             Id::str_mediamode_caption_mpeg};
  // Button index i is the mode value. loadMediaControl checks the button whose index equals
  // MediaMode, and storePage stores the index of the checked button.
  for (std::size_t i = 0; i < rgp_MediaMode.size(); ++i) {
    rgp_MediaMode[i] = new QRadioButton(msg(modeCaptions[i]), modes);
    modeColumn->addWidget(rgp_MediaMode[i]);
  }
  controlRow->addWidget(modes);
  auto* controlButtons = new QVBoxLayout;
  controlButtons->addWidget(
      commandButton(context_, control, "btn_DownloadMediaCTRL", Id::str_cfgp_media_send,
                    [this] { sendSettings(context_, jobs::jobClass<content::TDownloadMediaCTRLThread>()); }));
  controlButtons->addWidget(
      commandButton(context_, control, "btn_RecvMediaCTRL", Id::str_cfgp_media_receive, [this] {
        const bool received = receiveSettings(context_, jobs::jobClass<content::TUploadMediaCTRThread>(),
                                              link::kFileMediaControl,
                                              [](store::TXDBConfig& window, const store::TXDBConfig& scale) {
                                                // Only the two idle times and the media mode are
                                                // taken from the scale.
                                                window.MSGIdle = scale.MSGIdle.load();
                                                window.JPGIdle = scale.JPGIdle.load();
                                                window.MediaMode = scale.MediaMode.load();
                                              });
        if (received) loadMediaControl();
      }));
  controlButtons->addStretch(1);
  controlRow->addLayout(controlButtons);
  controlRow->addStretch(1);
  column->addWidget(control);

  connect(lst_SCROLLMSG, &QListWidget::currentRowChanged, this, [this] { showMessage(); });
  // Every keystroke in any detail field writes the whole message back at once through
  // storeMessage.
  for (QLineEdit* edit : {edt_SCROLLMSG_FONT, edt_SCROLLMSG_CONTEXT, edt_SCROLLMSG_COLORR,
                          edt_SCROLLMSG_COLORG, edt_SCROLLMSG_COLORB})
    connect(edit, &QLineEdit::textChanged, this, [this] { storeMessage(); });
  connect(edt_SCROLLMSG_MODE, &QComboBox::currentIndexChanged, this, [this] { storeMessage(); });
}

void MediaPage::loadPage() {
  loadScrollMessages();
  loadMediaControl();
  edt_PICTFileName->setText(qs(context_.config.PICTFileName));
  edt_MPEGFileName->setText(qs(context_.config.MPEGFileName));
}

void MediaPage::loadScrollMessages() {
  // The row is read before clear() drops the selection. The max with 0 makes a first load select
  // message 0.
  const int row = std::max(lst_SCROLLMSG->currentRow(), 0);
  // clear() and addItem emit currentRowChanged; with showing_ set, showMessage ignores those
  // signals.
  showing_ = true;
  lst_SCROLLMSG->clear();
  for (std::size_t i = 0; i < store::TScrollTextConfig::kCount; ++i)
    lst_SCROLLMSG->addItem(qs(context_.config.ScrollTextConfig.DisplayCaption(i)));
  showing_ = false;
  lst_SCROLLMSG->setCurrentRow(row);
  showMessage();
}

void MediaPage::loadMediaControl() {
  edt_MSGIDLE->setText(QString::number(context_.config.MSGIdle.load()));
  edt_PICTIDLE->setText(QString::number(context_.config.JPGIdle.load()));
  // A stored mode with no matching button leaves every button unchecked.
  const int mode = context_.config.MediaMode.load();
  for (std::size_t i = 0; i < rgp_MediaMode.size(); ++i)
    rgp_MediaMode[i]->setChecked(static_cast<int>(i) == mode);
}

void MediaPage::showMessage() {
  const int row = lst_SCROLLMSG->currentRow();
  // Nothing happens while the page is filling itself, or when no message is selected.
  if (showing_ || row < 0) return;
  const auto& m = context_.config.ScrollTextConfig.Items(static_cast<std::size_t>(row));
  // The setters below emit textChanged and currentIndexChanged. The flag stops storeMessage from
  // storing a form that is only partly filled.
  showing_ = true;
  edt_SCROLLMSG_FONT->setText(QString::number(m.Font));
  edt_SCROLLMSG_CONTEXT->setText(qs(m.Context));
  // The combo index equals the mode's enum value; storeMessage casts the index back the same way.
  edt_SCROLLMSG_MODE->setCurrentIndex(static_cast<int>(m.Mode));
  edt_SCROLLMSG_COLORR->setText(QString::number(m.ColorR));
  edt_SCROLLMSG_COLORG->setText(QString::number(m.ColorG));
  edt_SCROLLMSG_COLORB->setText(QString::number(m.ColorB));
  showing_ = false;
}

void MediaPage::storeMessage() {
  const int row = lst_SCROLLMSG->currentRow();
  if (showing_ || row < 0) return;
  auto& m = context_.config.ScrollTextConfig.Items(static_cast<std::size_t>(row));
  // A font size its byte cannot carry is refused and the stored one shown
  // again; the colours are kept in a byte each, as the scale takes them.
  const QString font = edt_SCROLLMSG_FONT->text().trimmed();
  // If the font text is refused, stored is false. The form is then refilled from the message,
  // replacing the typed font with the stored one, and context, mode and colours are not written.
  const bool stored = runShowingErrors(this, [&] {
    m.Font = font.isEmpty() ? kDefaultFont
                            : static_cast<std::uint8_t>(store::limits::ScrollFont.parse(font.toStdString()));
  });
  if (!stored) {
    showMessage();
    return;
  }
  m.Context = edt_SCROLLMSG_CONTEXT->text().toStdString();
  // With no combo selection (-1), mode 0 is stored.
  m.Mode = static_cast<store::TTextScrollMode>(std::max(edt_SCROLLMSG_MODE->currentIndex(), 0));
  // Colours wrap to a byte: "300" stores 44 and a blank edit stores 0.
  m.ColorR = byteOf(edt_SCROLLMSG_COLORR, 0);
  m.ColorG = byteOf(edt_SCROLLMSG_COLORG, 0);
  m.ColorB = byteOf(edt_SCROLLMSG_COLORB, 0);
  // The list caption is rebuilt from the updated message so the row shows the edit at once.
  lst_SCROLLMSG->item(row)->setText(
      qs(context_.config.ScrollTextConfig.DisplayCaption(static_cast<std::size_t>(row))));
}

void MediaPage::btn_SELECTCOLORClick() {
  // The dialog opens on the colour the edits currently hold.
  const QColor initial(byteOf(edt_SCROLLMSG_COLORR, 0), byteOf(edt_SCROLLMSG_COLORG, 0),
                       byteOf(edt_SCROLLMSG_COLORB, 0));
  const QColor chosen = QColorDialog::getColor(initial, this);
  // A cancelled dialog returns an invalid colour and the edits stay as they were.
  if (!chosen.isValid()) return;
  // Each setText triggers storeMessage, so the message is stored three times, one channel later
  // each time, and ends with all three new values.
  edt_SCROLLMSG_COLORR->setText(QString::number(chosen.red()));
  edt_SCROLLMSG_COLORG->setText(QString::number(chosen.green()));
  edt_SCROLLMSG_COLORB->setText(QString::number(chosen.blue()));
}

void MediaPage::storePage() {
  auto& c = context_.config;
  // Both checked before either is stored.
  const std::uint8_t msgIdle = byteSetting(edt_MSGIDLE, c.MSGIdle);
  const std::uint8_t jpgIdle = byteSetting(edt_PICTIDLE, c.JPGIdle);
  c.MSGIdle = msgIdle;
  c.JPGIdle = jpgIdle;
  for (std::size_t i = 0; i < rgp_MediaMode.size(); ++i)
    if (rgp_MediaMode[i]->isChecked()) c.MediaMode = static_cast<std::uint8_t>(i);
  // Both file names are stored exactly as typed, empty text included.
  c.PICTFileName = edt_PICTFileName->text().toStdString();
  c.MPEGFileName = edt_MPEGFileName->text().toStdString();
}

std::unique_ptr<ConfigPage> createMediaPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<MediaPage>(context, parent);
}

}  // namespace steelyard::gui

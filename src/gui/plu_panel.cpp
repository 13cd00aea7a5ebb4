/*
 * Lays out the PLU screen as a vertical splitter: a grid over a PluTableModel on top, and below it
 * tabbed detail pages (basic fields, status switches with barcodes and picture, ingredients and
 * description, a hidden content tab, promotion and schedule). Moving the grid's current row
 * refills every page from the model's cached row, plus live queries for barcodes, picture,
 * promotion and schedule. Each save reads the stored PLU afresh, overwrites only the fields the
 * page owns or the operator changed, and goes through post(), which reloads the model and
 * reselects the PLU by its possibly new number. Grid cell edits take the same path through the
 * model's post hook, and button and header actions run inside station_.runCommand. Picture and
 * content imports write inside one transaction guard each.
 */
#include "gui/plu_panel.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/content/plu_defaults.h"
#include "core/content/plu_pictures.h"
#include "core/content/plu_post.h"
#include "core/content/plu_table.h"
#include "core/i18n/codepage.h"
#include "core/store/transaction_guard.h"
#include "gui/error_box.h"
#include "gui/plu_fields.h"
#include "gui/plu_model.h"
#include "gui/promotion_page.h"
#include "gui/schedule_page.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;

// The basic page's editors: heading, field and what a list editor offers.
struct BasicField {
  Id caption;
  const char* field;
  PluShow show;
};
// The order here is the order of editors_ and of shown_, and it fixes each editor's place on the
// basic page, four label and editor pairs to a grid row.
const BasicField kBasicFields[] = {
    {Id::str_displaylabel_plu_GRPNO, "GRPNO", PluShow::Number},
    {Id::str_displaylabel_pluno, "PLUNO", PluShow::Number},
    {Id::str_displaylabel_plu_MARK, "MARK", PluShow::Mark},
    {Id::str_displaylabel_plu_ITEMCODE, "ITEMCODE", PluShow::Text},
    {Id::str_displaylabel_plu_PLUNAME, "PLUNAME", PluShow::Text},
    {Id::str_displaylabel_plu_PLUFONT, "PLUFONT", PluShow::Font},
    {Id::str_displaylabel_plu_BLCNO, "BLCNO", PluShow::Text},
    {Id::str_displaylabel_plu_F1F2, "F1F2", PluShow::Text},
    {Id::str_displaylabel_plu_SLPRC, "SLPRC", PluShow::Price2},
    {Id::str_displaylabel_plu_MAXSLPRC, "MAXSLPRC", PluShow::Price2},
    {Id::str_displaylabel_plu_VIPPRC, "VIPPRC", PluShow::Price2},
    {Id::str_displaylabel_plu_CSPRC, "CSPRC", PluShow::Price4},
    {Id::str_displaylabel_plu_BCDTYP, "BCDTYP", PluShow::BarcodeType},
    {Id::str_displaylabel_plu_BCDFMT, "BCDFMT", PluShow::BarcodeFormat},
    {Id::str_displaylabel_plu_LFMT, "LFMT", PluShow::Number},
    {Id::str_displaylabel_plu_WTUNIT, "WTUNIT", PluShow::WeightUnit},
    {Id::str_displaylabel_plu_TAGNO, "TAGNO", PluShow::Number},
    {Id::str_displaylabel_plu_ADDR, "ADDR", PluShow::Text},
    {Id::str_displaylabel_plu_TXNO, "TXNO", PluShow::Number},
    {Id::str_displaylabel_plu_VDAY, "VDAY", PluShow::Number},
    {Id::str_displaylabel_plu_TARE, "TARE", PluShow::Number},
    {Id::str_displaylabel_plu_QTY, "QTY", PluShow::Number},
    {Id::str_displaylabel_plu_SDAY, "SDAY", PluShow::Number},
    {Id::str_displaylabel_plu_STIM, "STIM", PluShow::Number},
    {Id::str_displaylabel_plu_PDAY, "PDAY", PluShow::Number},
    {Id::str_displaylabel_plu_PTIM, "PTIM", PluShow::Number},
    {Id::str_displaylabel_plu_INGREFONT, "INGREFONT", PluShow::Font},
    {Id::str_displaylabel_plu_DSCFONT, "DSCFONT", PluShow::Font},
    {Id::str_displaylabel_plu_NQTY, "NQTY", PluShow::Text},
};

// A non-empty list makes basicPage build a combo box whose item index is the stored number.
// Number, Text and price kinds get an empty list and so a line edit. Weight units are listed with
// the currency.
QStringList listOf(PluShow show) {
  switch (show) {
    case PluShow::Mark:
      return markNames();
    case PluShow::Font:
      return fontNames();
    case PluShow::BarcodeType:
      return barcodeTypeNames();
    case PluShow::BarcodeFormat:
      return barcodeFormatNames();
    case PluShow::WeightUnit:
      return weightUnitNames(true);
    default:
      return {};
  }
}

// The object name matters: saveShownPage finds save buttons by the "btn_Save" prefix of their
// names.
QPushButton* button(QWidget* parent, const char* name, Id caption) {
  auto* b = new QPushButton(msg(caption), parent);
  b->setObjectName(name);
  return b;
}

// A picture file's bytes, refused (naming the PLU) unless it has 1 to 65535.
QByteArray readPictureFile(std::int64_t pluNo, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception::fromCatalog(Id::sys_file_open_error, path.toStdString(),
                                 file.errorString().toStdString());
  // The size is checked from the file's metadata before readAll, so a file outside the allowed
  // range is refused without being read.
  content::requirePictureSize(pluNo, static_cast<std::uint64_t>(file.size()));
  return file.readAll();
}

// Stores a PLU's picture, replacing the one it had.
void writePicture(store::Connection& c, std::int64_t pluNo, const QByteArray& bytes) {
  // Hands the array's bytes over as a pointer and length. The array must outlive the call.
  content::putPicture(
      c, pluNo,
      {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

// Maps a file base name or an INI key to a PLU number: " 12 " gives 12, while "abc" or "0" throws
// the picture error. Zero is refused because currentPlu uses 0 for no row.
std::int64_t pictureNumber(const QString& text) {
  bool ok = false;
  const qlonglong n = text.trimmed().toLongLong(&ok);
  if (!ok || n == 0) throw Exception::fromCatalog(Id::err_message_picture_error);
  return n;
}

}  // namespace

PluPanel::PluPanel(Station& station, QWidget* parent)
    : QWidget(parent), station_(station), model_(new PluTableModel(this)) {
  setObjectName("pan_PLU");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Vertical, this);
  grid_Main = new QTableView(split);
  grid_Main->setObjectName("grid_Main");
  grid_Main->setModel(model_);
  // The header's clicks are handled below instead, so the current PLU can be found again after the
  // SQL sort.
  grid_Main->setSortingEnabled(false);  // sorting is by SQL on a title click
  grid_Main->horizontalHeader()->setSectionsClickable(true);
  grid_Main->verticalHeader()->setDefaultSectionSize(grid_Main->fontMetrics().height() + 6);
  grid_Main->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  const QFontMetrics metrics = grid_Main->fontMetrics();
  // Index of the PLUNO column for the initial sort indicator. It stays 0 if no column is named
  // PLUNO.
  int plunoColumn = 0;
  for (int i = 0; i < model_->columnCount(); ++i) {
    const PluColumn& column = pluColumns()[static_cast<size_t>(i)];
    // The stored width is clamped to 4..40 characters, then widened to fit the longest choice
    // name. Example: width 60 with an average char width of 7 gives 40*7 = 280, plus 12 padding =
    // 292 pixels.
    int width = std::max(std::min(column.width, 40), 4) * metrics.averageCharWidth();
    for (const QString& name : choiceNames(column.show))
      width = std::max(width, metrics.horizontalAdvance(name));
    grid_Main->setColumnWidth(i, width + 12);
    if (column.field == std::string_view("PLUNO")) plunoColumn = i;
  }
  grid_Main->horizontalHeader()->setSortIndicatorShown(true);
  grid_Main->horizontalHeader()->setSortIndicator(plunoColumn, Qt::AscendingOrder);  // rows come by PLUNO
  keepHeadingsWhole(grid_Main->horizontalHeader());
  // The PLU is read before sorting and looked up after it, so the same PLU stays current. When it
  // is no longer listed (rowOfPlu gives -1), row 0 is chosen.
  connect(grid_Main->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    station_.runCommand([this, column] {
      const std::int64_t plu = currentPlu();
      model_->sort(column);
      // Ascending is the only order it sorts in, whatever the header flipped to.
      grid_Main->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
      setCurrentRow(std::max(0, model_->rowOfPlu(plu)));
    });
  });
  // Every change of current row, by mouse, keys or setCurrentRow, refills the detail pages.
  connect(grid_Main->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { station_.runCommand([this] { refreshDetails(); }); });
  // A grid edit of the current row shows on the detail pages at once, so
  // that their next save starts from the stored row.
  connect(model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top, const QModelIndex& bottom) {
            // While a new PLU is being typed (newPlu_), a grid edit must not refill the basic
            // page, because refreshDetails would replace the unsaved entry and clear newPlu_.
            const int row = currentRow();
            if (!newPlu_ && row >= top.row() && row <= bottom.row())
              station_.runCommand([this] { refreshDetails(); });
          });

  // Tabs are added in this order; saveShownPage works on whichever one is current.
  page_Details = new QTabWidget(split);
  page_Details->setObjectName("page_Details");
  page_Details->addTab(basicPage(), msg(Id::str_caption_page_pluinfo));
  page_Details->addTab(morePage(), msg(Id::str_caption_page_plumore));
  page_Details->addTab(ingredientsPage(), msg(Id::str_caption_page_pluingre));
  QWidget* content = contentPage();
  page_Details->addTab(content, msg(Id::str_caption_page_plucontent));
  page_Details->setTabVisible(page_Details->indexOf(content), false);  // hidden tab
  page_Details->addTab(promotionPage(), msg(Id::str_caption_page_plummx));
  page_Details->addTab(schedulePage(), msg(Id::str_caption_page_pluschedule));
  split->addWidget(grid_Main);
  split->addWidget(page_Details);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  layout->addWidget(split);
  // Starts in browse mode: whole-row, extended selection for picking rows to download.
  setBrowseMode(true);
  // A grid cell posts its one field at once, through the detail page's
  // edit; a refusal is shown in the error box and the row keeps its values.
  model_->setPostHook([this](std::int64_t pluNo, const char* field, const QVariant& value) {
    // Stays nullopt when the PLU is no longer found or when the edit or post throws. The model
    // then keeps the row's old values.
    std::optional<std::int64_t> posted;
    runShowingErrors(this, [&] {
      auto plu = content::findPlu(station_.database().mainConnection(), pluNo);
      if (!plu) return;
      setPluField(*plu, field, value);
      content::postPluEdit(station_.database().mainConnection(), station_.folder().configFile(), *plu, pluNo);
      // The number after the post, which differs from pluNo when the edited field was PLUNO
      // itself.
      posted = plu->PLUNO;
    });
    return posted;
  });
}

// Label and editor pairs go to grid row i/4, columns (i%4)*2 and +1. Example: field 5 lands on row
// 1, label in column 2 and editor in column 3. The 29 fields fill rows 0..7, and the buttons go on
// row 8, spanning all 8 columns.
QWidget* PluPanel::basicPage() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  constexpr int kPairsPerRow = 4;
  int i = 0;
  for (const BasicField& f : kBasicFields) {
    QWidget* editor = nullptr;
    const QStringList list = listOf(f.show);
    if (!list.isEmpty()) {
      auto* combo = new QComboBox(page);
      combo->addItems(list);
      editor = combo;
    } else {
      editor = new QLineEdit(page);
    }
    editor->setObjectName(QString("edt_%1").arg(f.field));
    // editors_ is filled here only, in kBasicFields order. shown_ and saveBasic index into it.
    editors_.emplace_back(f.field, editor);
    grid->addWidget(new QLabel(msg(f.caption), page), i / kPairsPerRow, (i % kPairsPerRow) * 2);
    grid->addWidget(editor, i / kPairsPerRow, (i % kPairsPerRow) * 2 + 1);
    ++i;
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = button(page, "btn_SavePLU", Id::str_caption_btn_save);
  auto* add = button(page, "btn_NewPLU", Id::str_caption_btn_new);
  buttons->addWidget(save);
  buttons->addWidget(add);
  grid->addLayout(buttons, i / kPairsPerRow + 1, 0, 1, kPairsPerRow * 2);
  connect(save, &QPushButton::clicked, this, [this] { station_.runCommand([this] { saveBasic(); }); });
  connect(add, &QPushButton::clicked, this, [this] { station_.runCommand([this] { insertRow(); }); });
  scroll->setWidget(page);
  return scroll;
}

// Status switches become check boxes. Hidden ones are still kept in statusBoxes_, so the bits they
// hold survive saveStatus.
QWidget* PluPanel::morePage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  auto* options = new QGroupBox(page);
  auto* optionsLayout = new QVBoxLayout(options);
  for (const StatusSwitch& s : statusSwitches()) {
    auto* box = new QCheckBox(msg(s.caption), options);
    box->setVisible(!s.hidden);
    optionsLayout->addWidget(box);
    statusBoxes_.emplace_back(s.bit, box);
  }
  auto* saveOptions = button(options, "btn_SaveStatus", Id::str_caption_btn_save);
  optionsLayout->addWidget(saveOptions);
  connect(saveOptions, &QPushButton::clicked, this,
          [this] { station_.runCommand([this] { saveStatus(); }); });
  row->addWidget(options);

  auto* barcodes = new QGroupBox(msg(Id::str_caption_gbox_barcodes), page);
  auto* barcodeLayout = new QVBoxLayout(barcodes);
  barcodeLayout->addWidget(new QLabel(msg(Id::str_displaylabel_bcd), barcodes));
  lst_Barcodes = new QListWidget(barcodes);
  lst_Barcodes->setObjectName("lst_Barcodes");
  barcodeLayout->addWidget(lst_Barcodes);
  auto* barcodeButtons = new QHBoxLayout;
  // All three buttons call barcodeAction, which tells them apart by their caption id.
  const std::pair<const char*, Id> barcodeActions[] = {{"btn_AddBCD", Id::str_caption_btn_add},
                                                       {"btn_DeleteBCD", Id::str_caption_btn_delete},
                                                       {"btn_SaveBCD", Id::str_caption_btn_save}};
  for (const auto& action : barcodeActions) {
    auto* b = button(barcodes, action.first, action.second);
    barcodeButtons->addWidget(b);
    const Id caption = action.second;
    connect(b, &QPushButton::clicked, this,
            [this, caption] { station_.runCommand([this, caption] { barcodeAction(caption); }); });
  }
  barcodeLayout->addLayout(barcodeButtons);
  row->addWidget(barcodes, 1);

  auto* picture = new QGroupBox(msg(Id::str_caption_gbox_picture), page);
  auto* pictureLayout = new QVBoxLayout(picture);
  img_Picture = new QLabel(picture);
  img_Picture->setObjectName("img_Picture");
  img_Picture->setMinimumSize(160, 120);
  img_Picture->setAlignment(Qt::AlignCenter);
  img_Picture->setFrameShape(QFrame::StyledPanel);
  pictureLayout->addWidget(img_Picture, 1);
  auto* pictureButtons = new QHBoxLayout;
  auto* openPicture = button(picture, "btn_OpenPicture", Id::str_caption_btn_open);
  auto* clearPicture = button(picture, "btn_DeletePicture", Id::str_caption_btn_delete);
  auto* savePicture = button(picture, "btn_SavePicture", Id::str_caption_btn_save);
  for (auto* b : {openPicture, clearPicture, savePicture}) pictureButtons->addWidget(b);
  pictureLayout->addLayout(pictureButtons);
  // The chosen file is only held in picture_ and previewed. Nothing is stored until the picture's
  // save button is clicked. A file that is too large or cannot be opened throws before picture_
  // changes.
  connect(openPicture, &QPushButton::clicked, this, [this] {
    station_.runCommand([this] {
      const QString file =
          QFileDialog::getOpenFileName(this, msg(Id::str_displaylabel_openfile), {},
                                       "Images (*.png *.jpg *.jpeg *.bmp *.gif);;ALL File (*.*)");
      if (file.isEmpty()) return;
      picture_ = readPictureFile(currentPlu(), file);
      QPixmap pixmap;
      pixmap.loadFromData(picture_);
      img_Picture->setPixmap(
          pixmap.scaled(img_Picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    });
  });
  // Only clears the held picture. The stored one is deleted by the next save, which sees picture_
  // empty.
  connect(clearPicture, &QPushButton::clicked, this, [this] {
    picture_.clear();
    img_Picture->clear();
  });
  // currentPlu gives 0 when no row is current, so there is nothing to save to.
  connect(savePicture, &QPushButton::clicked, this, [this] {
    station_.runCommand([this] {
      const std::int64_t plu = currentPlu();
      if (plu == 0) return;
      auto& c = station_.database().mainConnection();
      if (picture_.isEmpty())
        content::deletePicture(c, plu);  // 删除 cleared it
      else
        writePicture(c, plu, picture_);
    });
  });
  row->addWidget(picture, 1);
  return page;
}

// Ingredients and description are saved together, in one post of the stored row.
QWidget* PluPanel::ingredientsPage() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  mem_Ingre = new QPlainTextEdit(page);
  mem_Ingre->setObjectName("mem_Ingre");
  mem_Dsc = new QPlainTextEdit(page);
  mem_Dsc->setObjectName("mem_Dsc");
  layout->addWidget(new QLabel(msg(Id::str_caption_lbl_ingre), page), 0, 0);
  layout->addWidget(mem_Ingre, 1, 0);
  layout->addWidget(new QLabel(msg(Id::str_caption_lbl_dsc), page), 0, 1);
  layout->addWidget(mem_Dsc, 1, 1);
  auto* save = button(page, "btn_SaveIngre", Id::str_caption_btn_save);
  layout->addWidget(save, 2, 1, Qt::AlignRight);
  connect(save, &QPushButton::clicked, this, [this] {
    station_.runCommand([this] {
      postFields({{"INGRE", mem_Ingre->toPlainText()}, {"DSC", mem_Dsc->toPlainText()}});
    });
  });
  return page;
}

// The tab is hidden, but refreshDetails still fills mem_Content for the current row.
QWidget* PluPanel::contentPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  mem_Content = new QPlainTextEdit(page);
  mem_Content->setObjectName("mem_Content");
  layout->addWidget(mem_Content, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = button(page, "btn_SaveContent", Id::str_caption_btn_save);
  auto* import = button(page, "btn_ImportContent", Id::str_caption_btn_import);
  buttons->addWidget(save);
  buttons->addWidget(import);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, [this] {
    station_.runCommand([this] { postFields({{"CONTENT", mem_Content->toPlainText()}}); });
  });
  connect(import, &QPushButton::clicked, this, [this] { station_.runCommand([this] { importContents(); }); });
  return page;
}

// The page's work is run through the station's command runner, like the panel's own actions.
QWidget* PluPanel::promotionPage() {
  page_PLUMMX =
      new PluPromotionPage([this](const std::function<void()>& work) { station_.runCommand(work); });
  return page_PLUMMX;
}

QWidget* PluPanel::schedulePage() {
  page_Schedule =
      new PluSchedulePage(station_.folder().configFile(),
                          [this](const std::function<void()>& work) { station_.runCommand(work); });
  return page_Schedule;
}

// showRow also refreshes when row 0 was already current, which a change of model alone would not
// trigger.
void PluPanel::open() {
  model_->open(&station_.database().mainConnection());
  showRow(0);
}

// A closed model has no rows, so refreshDetails clears the pages when no current row is left.
void PluPanel::close() {
  model_->open(nullptr);
  refreshDetails();
}

// Reloading drops any filter and returns to the first row.
void PluPanel::reload() { applyFilter(std::nullopt); }

// -1 when the grid has no current index, for example on an empty or closed model.
int PluPanel::currentRow() const {
  return grid_Main->currentIndex().isValid() ? grid_Main->currentIndex().row() : -1;
}

void PluPanel::showRow(int row) {
  // Moving the current row refreshes the details through currentRowChanged;
  // only a row that stays needs the refresh here.
  const int before = currentRow();
  setCurrentRow(row);
  if (currentRow() == before) refreshDetails();
}

// Rows out of range, including -1 or any row of an empty model, are ignored. The current column is
// kept, and browse mode selects the whole row.
void PluPanel::setCurrentRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const QModelIndex index = model_->index(row, std::max(0, grid_Main->currentIndex().column()));
  grid_Main->selectionModel()->setCurrentIndex(
      index, browseMode_ ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                         : QItemSelectionModel::ClearAndSelect);
  grid_Main->scrollTo(index);
}

// 0 stands for "no current PLU". Every caller checks it before writing.
std::int64_t PluPanel::currentPlu() const {
  const int row = currentRow();
  return row < 0 ? 0 : model_->pluNoAt(row);
}

// One-based position: row 4 of 120 rows shows "5/120", and no current row shows "0/120".
QString PluPanel::positionText() const {
  return QString("%1/%2").arg(currentRow() + 1).arg(model_->rowCount());
}

void PluPanel::refreshDetails() {
  // Loading a stored row ends any new-PLU entry.
  newPlu_ = false;
  const int row = currentRow();
  for (auto& [field, editor] : editors_) {
    const QVariant value = row < 0 ? QVariant() : model_->field(row, field);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // A NULL column leaves the combo with no choice (-1), which saveBasic reads as "keep the
      // stored value".
      combo->setCurrentIndex(value.isNull() ? -1 : value.toInt());
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      // Finds the field's display kind; a field missing from kBasicFields is treated as text.
      const PluShow show = [&] {
        for (const BasicField& f : kBasicFields)
          if (std::string_view(f.field) == field) return f.show;
        return PluShow::Text;
      }();
      // Prices are shown with fixed decimals: 3.5 shows as "3.50" for Price2 and "3.5000" for
      // Price4.
      if (!value.isNull() && show == PluShow::Price2)
        edit->setText(QString::number(value.toDouble(), 'f', 2));
      else if (!value.isNull() && show == PluShow::Price4)
        edit->setText(QString::number(value.toDouble(), 'f', 4));
      else
        edit->setText(value.toString());
    }
  }
  // Taken after filling, so saveBasic can tell which editors the operator changed since.
  rememberShown();
  const std::int64_t status = row < 0 ? 0 : model_->field(row, "STATUS").toLongLong();
  // Each box shows whether its bit is set in the stored STATUS.
  for (auto& [bit, box] : statusBoxes_) box->setChecked((status & bit) != 0);
  mem_Ingre->setPlainText(row < 0 ? QString() : model_->field(row, "INGRE").toString());
  mem_Dsc->setPlainText(row < 0 ? QString() : model_->field(row, "DSC").toString());
  mem_Content->setPlainText(row < 0 ? QString() : model_->field(row, "CONTENT").toString());

  lst_Barcodes->clear();
  picture_.clear();
  img_Picture->clear();
  const std::int64_t plu = currentPlu();
  if (row < 0) {
    page_PLUMMX->showPlu(nullptr, 0);
    page_Schedule->showPlu(nullptr, 0);
    return;
  }
  auto& c = station_.database().mainConnection();
  for (const std::string& barcode : content::pluBarcodes(c, plu))
    lst_Barcodes->addItem(QString::fromStdString(barcode));
  // The statement is cached by the connection, so it is reset after use to be stepped again on the
  // next refresh.
  SQLite::Statement& graph = c.statement("select GRAPH from XBAS_PLU_GRAPH where PLUNO = ?");
  graph.bind(1, static_cast<std::int64_t>(plu));
  if (graph.executeStep() && !graph.getColumn(0).isNull()) {
    const auto column = graph.getColumn(0);
    picture_ = QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
    QPixmap pixmap;
    // A blob that does not decode as an image is still held in picture_, just not previewed.
    if (pixmap.loadFromData(picture_))
      img_Picture->setPixmap(
          pixmap.scaled(img_Picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  graph.reset();
  page_PLUMMX->showPlu(&c, plu);
  page_Schedule->showPlu(&c, plu);
}

// newPlu_ makes saveBasic start from the defaults and insert (old number 0) rather than edit the
// current row.
void PluPanel::insertRow() {
  // The basic page starts a new PLU with the settings' defaults; 保存 posts
  // it once a PLU number is typed.
  newPlu_ = true;
  showRecord(content::newPluRecord(station_.config()));
  editorFor("PLUNO")->setFocus();
}

// The same row index is kept, clamped to the new last row. Deleting row 9 of 10 leaves 9 rows, and
// min(9, 8) = 8 becomes current.
void PluPanel::deleteCurrent() {
  const std::int64_t plu = currentPlu();
  if (plu == 0 || model_->rowCount() <= 1) return;  // the last PLU stays
  const int row = currentRow();
  content::deletePlu(station_.database().mainConnection(), plu);
  model_->reload();
  showRow(std::min(row, model_->rowCount() - 1));
}

// The candidates are the current tab's buttons named "btn_Save…". The last one whose box holds the
// focus wins; otherwise the first is used. Example: with focus in the barcode list on the second
// tab, btn_SaveBCD is clicked. Disabled buttons are left alone.
void PluPanel::saveShownPage() {
  // The page's own save button, so that Ctrl+S does what its click does; on
  // a page of several boxes, the one of the box being edited.
  static const QRegularExpression save("^btn_Save");
  const QList<QPushButton*> buttons = page_Details->currentWidget()->findChildren<QPushButton*>(save);
  if (buttons.isEmpty()) return;
  QPushButton* chosen = buttons.front();
  const QWidget* focus = QApplication::focusWidget();
  for (QPushButton* b : buttons)
    if (focus && b->parentWidget()->isAncestorOf(focus)) chosen = b;
  if (chosen->isEnabled()) chosen->click();
}

// The name in the question comes from the model's cached row, not from the basic page.
void PluPanel::askDeleteCurrent() {
  const std::int64_t plu = currentPlu();
  if (plu == 0 || model_->rowCount() <= 1) return;  // the last PLU stays
  if (QMessageBox::question(this, QApplication::applicationName(),
                            trf(Id::str_message_confirm_deleteplu, static_cast<long long>(plu),
                                model_->field(currentRow(), "PLUNAME").toString().toStdString())) ==
      QMessageBox::Yes)
    deleteCurrent();
}

// nullptr when no editor has that field. insertRow relies on PLUNO being in kBasicFields.
QWidget* PluPanel::editorFor(const char* field) const {
  for (const auto& [name, editor] : editors_)
    if (std::string_view(name) == field) return editor;
  return nullptr;
}

// A PLUNO of 0 is shown blank, so a new record needs its number typed before it can be saved
// usefully.
void PluPanel::showRecord(const content::PluRecord& plu) {
  for (auto& [field, editor] : editors_) {
    const QVariant value = pluField(plu, field);
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentIndex(value.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setText(std::string_view(field) == "PLUNO" && plu.PLUNO == 0 ? QString() : value.toString());
  }
  // After showing the defaults, only editors the operator changes later overwrite them in
  // saveBasic.
  rememberShown();
}

// A combo compares by its index as text, for example "-1" for no choice, so any change of choice
// differs from shown_.
QString PluPanel::editorText(const QWidget* editor) {
  if (auto* combo = qobject_cast<const QComboBox*>(editor)) return QString::number(combo->currentIndex());
  if (auto* edit = qobject_cast<const QLineEdit*>(editor)) return edit->text();
  return {};
}

// shown_ is parallel to editors_: entry i is the text editor i had when last filled.
void PluPanel::rememberShown() {
  shown_.clear();
  for (const auto& [field, editor] : editors_) shown_.push_back(editorText(editor));
}

// Old number 0 inserts; otherwise the edit is keyed by the old number, so PLUNO itself may change.
// After the reload the PLU is found by its new number. If the filter hides it, the old row index
// is kept (or 0). Returns the RVER value the post gives.
std::int64_t PluPanel::post(content::PluRecord& plu, std::int64_t oldNo) {
  auto& c = station_.database().mainConnection();
  const std::int64_t rver =
      oldNo == 0 ? content::postPlu(c, station_.folder().configFile(), plu, content::PluPost::Insert)
                 : content::postPluEdit(c, station_.folder().configFile(), plu, oldNo);
  const int row = currentRow();
  model_->reload();
  const int at = model_->rowOfPlu(plu.PLUNO);
  showRow(at >= 0 ? at : std::max(row, 0));
  return rver;
}

// Starts from the row as stored now, so fields not listed keep their stored values rather than
// what the pages show.
void PluPanel::postFields(const std::vector<std::pair<const char*, QVariant>>& fields) {
  const std::int64_t pluNo = currentPlu();
  if (pluNo == 0) return;
  auto plu = content::findPlu(station_.database().mainConnection(), pluNo);
  if (!plu) return;
  for (const auto& [field, value] : fields) setPluField(*plu, field, value);
  post(*plu, pluNo);
}

void PluPanel::saveBasic() {
  std::optional<content::PluRecord> plu;
  if (newPlu_)
    plu = content::newPluRecord(station_.config());
  else if (currentPlu() != 0)
    plu = content::findPlu(station_.database().mainConnection(), currentPlu());
  if (!plu) return;
  // 0 makes post insert; otherwise the number the row had before the page changed it.
  const std::int64_t oldNo = newPlu_ ? 0 : plu->PLUNO;
  // Only what the operator changed on the page is written over the row as
  // stored now; every other field keeps the stored value.
  for (std::size_t i = 0; i < editors_.size(); ++i) {
    const auto& [field, editor] = editors_[i];
    // Unchanged editors are skipped. When shown_ is shorter than editors_, every editor is
    // written.
    if (static_cast<qsizetype>(i) < shown_.size() && editorText(editor) == shown_[i]) continue;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // No choice (a NULL column) keeps the value the row has.
      if (combo->currentIndex() >= 0) setPluField(*plu, field, combo->currentIndex());
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      setPluField(*plu, field, edit->text());
    }
  }
  post(*plu, oldNo);
  // Cleared after the post, so a throwing post leaves the new entry on the page.
  newPlu_ = false;
}

// Hidden boxes count too: refreshDetails set them from the stored STATUS, so their bits are
// written back unchanged.
void PluPanel::saveStatus() {
  std::int64_t status = 0;  // the boxes alone: bits 0 and 1 become 0
  for (const auto& [bit, box] : statusBoxes_)
    if (box->isChecked()) status |= bit;
  postFields({{"STATUS", QVariant::fromValue<qlonglong>(status)}});
}

// Add only appends an empty editable item and posts nothing. Delete removes the current item and
// then, like Save, rebuilds the PLU's barcodes from the list in its order, trimmed, skipping
// blanks, and posts them.
void PluPanel::barcodeAction(Id caption) {
  const std::int64_t pluNo = currentPlu();
  if (pluNo == 0) return;
  if (caption == Id::str_caption_btn_add) {
    auto* item = new QListWidgetItem(QString(), lst_Barcodes);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    lst_Barcodes->setCurrentItem(item);
    lst_Barcodes->setFocus();
    lst_Barcodes->editItem(item);
    return;
  }
  if (caption == Id::str_caption_btn_delete) {
    if (!lst_Barcodes->currentItem()) return;
    delete lst_Barcodes->currentItem();
  }
  auto plu = content::findPlu(station_.database().mainConnection(), pluNo);
  if (!plu) return;
  plu->barcodes.clear();
  for (int i = 0; i < lst_Barcodes->count(); ++i) {
    const QString code = lst_Barcodes->item(i)->text().trimmed();
    if (!code.isEmpty()) plu->barcodes.push_back(code.toStdString());
  }
  post(*plu, pluNo);
}

// Returns false when the operator declines. The grid is not reloaded here.
bool PluPanel::deleteAll() {
  // Every PLU at once, beside 删除记录: asked first, naming how many.
  auto& c = station_.database().mainConnection();
  const std::int64_t count = content::pluCount(c);
  if (QMessageBox::question(this, QApplication::applicationName(),
                            trf(Id::str_message_confirm_deleteallplu, count)) != QMessageBox::Yes)
    return false;
  content::deleteAllPlus(c);
  return true;
}

// Filtering goes back to the first row of the new list.
void PluPanel::applyFilter(const std::optional<QString>& text) {
  model_->setFilter(text);
  showRow(0);
}

// Acts as a toggle: with a filter on, a call removes it. Cancelling the prompt leaves the list as
// it is.
void PluPanel::toggleFilter() {
  if (model_->filtered()) {
    applyFilter(std::nullopt);
    return;
  }
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, msg(Id::str_message_plufilter_caption),
                            msg(Id::str_message_plufilter_prompt), QLineEdit::Normal, {}, &ok);
  if (ok) applyFilter(text);
}

// When no name matches, the current row stays where it was.
void PluPanel::locateName(const QString& text) {
  const int row = model_->findNamePrefix(text);
  if (row >= 0) setCurrentRow(row);
}

void PluPanel::locate() {
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, msg(Id::str_message_plufilter_caption),
                            msg(Id::str_message_plulocate_prompt), QLineEdit::Normal, {}, &ok);
  if (ok) locateName(text);
}

// The toolbar's insert button is looked up by name in the window and enabled only outside browse
// mode. A window without it is left alone.
void PluPanel::setBrowseMode(bool on) {
  browseMode_ = on;
  grid_Main->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  grid_Main->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  if (auto* insert = window()->findChild<QWidget*>("tbtn_InsertPLU")) insert->setEnabled(!on);
}

// selectedRows gives only rows selected in every column, so in item selection mode a partly
// selected row is not sent.
void PluPanel::writeSelection() {
  std::vector<std::int64_t> pluNos;
  for (const QModelIndex& index : grid_Main->selectionModel()->selectedRows())
    pluNos.push_back(model_->pluNoAt(index.row()));
  content::selectPlusForDownload(station_.database().mainConnection(), pluNos);
}

// Returns whether the picture was stored. readPictureFile throws when the file cannot be opened or
// has the wrong size.
bool PluPanel::storePicture(std::int64_t pluNo, const QString& file) {
  auto& c = station_.database().mainConnection();
  if (!content::pluExists(c, pluNo)) return false;  // a picture for a PLU that has no row is skipped
  writePicture(c, pluNo, readPictureFile(pluNo, file));
  return true;
}

// Each file's base name is the PLU number ("12.png" gives 12). A bad name or size throws before
// the guard commits. Files go from last to first, so with "12.png" and "12.jpg" both chosen, the
// one listed first is written last and stays.
void PluPanel::importPictureFiles() {
  const QStringList files = QFileDialog::getOpenFileNames(this, msg(Id::str_displaylabel_openfile), {},
                                                          qtFilterAt(msg(Id::str_filter_open), 5));
  if (files.isEmpty()) throw Exception::fromCatalog(Id::err_message_no_file_list);
  auto& c = station_.database().mainConnection();
  store::TransactionGuard guard(c);
  for (qsizetype i = files.size() - 1; i >= 0; --i) {
    const QString& file = files[i];
    const QFileInfo info(file);
    const std::int64_t pluNo = pictureNumber(info.completeBaseName());
    content::requirePictureSize(pluNo, static_cast<std::uint64_t>(info.size()));
    storePicture(pluNo, file);
  }
  guard.commit();
  refreshDetails();
  QMessageBox::information(this, QApplication::applicationName(), msg(Id::str_message_function_executed));
}

// Reads an INI file: GraphPath under [General] names the folder, and each line of [PLUNo-Graph]
// maps a PLU number to a file name. Sections and keys match in any letter case. Lines before any
// section, or without "=", are ignored.
void PluPanel::importPictureMapping() {
  const QString iniFile = qs(station_.config().PLUGRAPH_INI);
  QFile ini(iniFile);
  if (iniFile.isEmpty() || !ini.exists()) throw Exception::fromCatalog(Id::err_message_plugraph_ini_missing);
  if (!ini.open(QIODevice::ReadOnly | QIODevice::Text))
    throw Exception::fromCatalog(Id::sys_file_open_error, iniFile.toStdString(),
                                 ini.errorString().toStdString());
  // Read in file order: the lines of [PLUNo-Graph] are imported as listed.
  QString section, folder;
  std::vector<std::pair<QString, QString>> lines;
  QTextStream in(&ini);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line.mid(1, line.size() - 2);
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
    if (section.compare("General", Qt::CaseInsensitive) == 0 &&
        key.compare("GraphPath", Qt::CaseInsensitive) == 0)
      folder = value;
    else if (section.compare("PLUNo-Graph", Qt::CaseInsensitive) == 0)
      lines.emplace_back(key, value);
  }
  auto& c = station_.database().mainConnection();
  store::TransactionGuard guard(c);
  for (const auto& [number, name] : lines) {
    const QString file = folder + name;  // the folder value ends with a separator
    const std::int64_t pluNo = pictureNumber(number);
    // A missing file has size 0, so the size check stops the whole import before the commit.
    content::requirePictureSize(pluNo, static_cast<std::uint64_t>(QFileInfo(file).size()));
    storePicture(pluNo, file);
  }
  guard.commit();
  refreshDetails();
  QMessageBox::information(this, QApplication::applicationName(), msg(Id::str_message_function_executed));
}

// Each line is "PLU,text,text…". The text after the first comma becomes CONTENT, with every
// further comma turned into a line break and converted from the system code page. Example:
// "12,Fresh,Keep cool" stores "Fresh\nKeep cool" for PLU 12. Lines without a comma, or with a
// non-numeric or zero PLU, are skipped. A number with no row updates nothing.
void PluPanel::importContents() {
  const QString name = QFileDialog::getOpenFileName(this, msg(Id::str_message_content_open), {},
                                                    qtFilters(msg(Id::str_filter_open)));
  if (name.isEmpty()) return;
  std::ifstream in(name.toStdString(), std::ios::binary);
  if (!in) throw Exception::fromCatalog(Id::sys_file_open_error, name.toStdString(), std::strerror(errno));
  auto& c = station_.database().mainConnection();
  store::TransactionGuard guard(c);
  SQLite::Statement& update = c.statement("update XBAS_PLU_MAIN set CONTENT = ? where PLUNO = ?");
  std::string line;
  while (std::getline(in, line)) {
    // Files with CRLF line ends would otherwise leave a carriage return at the end of each
    // content.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    bool ok = false;
    const qlonglong plu = QString::fromStdString(line.substr(0, comma)).trimmed().toLongLong(&ok);
    if (!ok || plu == 0) continue;
    std::string rest = line.substr(comma + 1);
    std::replace(rest.begin(), rest.end(), ',', '\n');
    update.bind(1, i18n::fromSystem(rest));
    update.bind(2, static_cast<std::int64_t>(plu));
    update.exec();
    update.reset();
  }
  guard.commit();
  // The content was written straight to the table, so the station reloads the PLU list to show it.
  station_.ReloadPLUList();
  QMessageBox::information(this, QApplication::applicationName(), msg(Id::str_message_pluimport_completed));
}

}  // namespace steelyard::gui

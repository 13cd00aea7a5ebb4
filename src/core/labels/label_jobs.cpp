/*
 * Runs the four label jobs that move a layout between the program and a scale. Each job's
 * constructor clones the caller's layout into Copy. Prepare checks that a clone exists and that
 * the layout may take this kind of job. Work then writes Copy to the scale, or reads the scale
 * into Copy. The label record goes to record LabelNo of the layout's file through writeLabel and
 * readLabel, and the content jobs also move the shop-name record and the text records through the
 * shared work stream.
 */
#include "core/labels/label_jobs.h"

#include "core/content/text_records.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"

namespace steelyard::labels {

namespace {

using mainconsts::Id;

// Progress of the content jobs: the label, the shop name, then the texts.
constexpr int kProgressLabel = 5;
constexpr int kProgressShopName = 11;
// Spreads the text records over the progress left after the shop name, using integer division: k=1
// gives 11 + 89/32 = 13, and k=32 gives exactly 100.
int textProgress(std::uint32_t k) {
  return kProgressShopName + static_cast<int>(k * (100 - kProgressShopName) / kTextRecords);
}

// Matches the Text%02d item names: k=5 gives "Text05" and k=12 gives "Text12".
std::string textName(std::uint32_t k) { return (k < 10 ? "Text0" : "Text") + std::to_string(k); }

}  // namespace

// Content jobs are refused for Total and Sum layouts. A PLU layout is refused for any job while
// its LabelNo is 0.
void requireLabelJobAllowed(const TPrintLabelBasic& label, bool contentJob) {
  if (contentJob && label.kind() != LabelKind::Plu) throw Exception::fromCatalog(Id::err_label_type_error);
  if (label.kind() == LabelKind::Plu && label.LabelNo() == 0)
    throw Exception::fromCatalog(Id::err_labelno_zero);
}

// ---- TPrintLabelJob ------------------------------------------------------------

TPrintLabelJob::TPrintLabelJob(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param,
                               bool content)
    : TDownloadThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      Given(this->data().object<TPrintLabelBasic>()),
      Content(content) {
  // Data may hold no layout. Copy then stays empty, and Prepare raises the label-type error before
  // Work could dereference it.
  if (Given) {
    // createSame only builds a default layout of the same kind, so Assign is what carries the
    // properties and the LabelNo into it.
    Copy = Given->createSame();
    Copy->Assign(*Given);
  }
}

void TPrintLabelJob::Prepare() {
  if (!Copy) throw Exception::fromCatalog(Id::err_label_type_error);
  requireLabelJobAllowed(*Copy, Content);
}

void TPrintLabelJob::writeLabel(const TPrintLabelBasic& label) {
  // The work stream is shared by every record this job sends or reads, so it is cleared before
  // each record is built.
  workStream().clear();
  label.WriteBinary(workStream(), scaleVersion());
  link::ScaleWriteRecord(client(), label.FileNo(), label.LabelNo(), scaleVersion(), workStream().bytes());
}

// ScaleReadRecord fills the work stream and returns the record's size. The reader is limited to
// that many bytes and skips the record head, so callers parse the body only.
link::ByteReader TPrintLabelJob::readBody(std::uint8_t file, std::uint32_t recordNo) {
  const std::size_t size =
      link::ScaleReadRecord(client(), file, link::kSelectorSpecific, scaleVersion(), recordNo, workStream());
  link::ByteReader r(workStream().bytes().first(size));
  r.skip(link::kRecordHeadSize);
  return r;
}

void TPrintLabelJob::readLabel(TPrintLabelBasic& label) {
  link::ByteReader r = readBody(label.FileNo(), label.LabelNo());
  label.ReadBinary(r, scaleVersion());
}

// ---- the four jobs ---------------------------------------------------------------

TDownloadPrintLabelThread::TDownloadPrintLabelThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                     jobs::JobValue Param)
    : TCaptionedJob(std::move(IP), ScaleNo, std::move(Data), std::move(Param), false) {}

void TDownloadPrintLabelThread::Work() {
  writeLabel(*Copy);
  SetProgress(100);
}

TUploadPrintLabelThread::TUploadPrintLabelThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                 jobs::JobValue Param)
    : TCaptionedJob(std::move(IP), ScaleNo, std::move(Data), std::move(Param), false) {}

void TUploadPrintLabelThread::Work() {
  readLabel(*Copy);
  runOnMainThread([this] { Given->Assign(*Copy); });
  SetProgress(100);
}

TDownloadPrintLabelContextThread::TDownloadPrintLabelContextThread(std::string IP, int ScaleNo,
                                                                   jobs::JobValue Data, jobs::JobValue Param)
    : TCaptionedJob(std::move(IP), ScaleNo, std::move(Data), std::move(Param), true) {}

void TDownloadPrintLabelContextThread::Work() {
  writeLabel(*Copy);
  SetProgress(kProgressLabel);
  checkpoint();
  auto writeText = [this](std::uint8_t file, std::uint32_t recordNo, const TLabelItem& item) {
    workStream().clear();
    content::WriteTextRecord(workStream(),
                             store::TTextItem{static_cast<std::uint8_t>(item.Font()), item.AsString()});
    link::ScaleWriteRecord(client(), file, recordNo, scaleVersion(), workStream().bytes());
  };
  // Every item set has a ShopName item, and Prepare refuses content jobs for non-PLU layouts, so
  // the Text items looked up below exist.
  writeText(link::kFileShopName, link::kRecordShopName, *Copy->find("ShopName"));
  SetProgress(kProgressShopName);
  for (std::uint32_t k = 1; k <= kTextRecords; ++k) {
    checkpoint();
    const TLabelItem& text = *Copy->find(textName(k));
    // Texts that are not placed are not written, but progress still advances past them.
    if (text.placed()) writeText(link::kFileText, k, text);
    SetProgress(textProgress(k));
  }
}

TUploadPrintLabelContextThread::TUploadPrintLabelContextThread(std::string IP, int ScaleNo,
                                                               jobs::JobValue Data, jobs::JobValue Param)
    : TCaptionedJob(std::move(IP), ScaleNo, std::move(Data), std::move(Param), true) {}

void TUploadPrintLabelContextThread::Work() {
  readLabel(*Copy);
  SetProgress(kProgressLabel);
  auto readText = [this](std::uint8_t file, std::uint32_t recordNo, TLabelItem& item) {
    checkpoint();
    const store::TTextItem body = content::decodeTextRecord(readBody(file, recordNo).rest());
    // The font index is checked before the item is changed, so a bad record aborts without leaving
    // a half-updated text item.
    if (body.Font >= store::kFontSizeNames.size())
      throw Exception::fromCatalog(Id::err_label_bad_value, item.Name() + ".Font", body.Font);
    item.setAsString(body.Context);
    item.setFont(static_cast<TFontSize>(body.Font));
  };
  readText(link::kFileShopName, link::kRecordShopName, *Copy->find("ShopName"));
  SetProgress(kProgressShopName);
  for (std::uint32_t k = 1; k <= kTextRecords; ++k) {
    readText(link::kFileText, k, *Copy->find(textName(k)));
    SetProgress(textProgress(k));
  }
  // This runs only after every record has been read without an exception.
  runOnMainThread([this] { Given->Assign(*Copy); });
}

}  // namespace steelyard::labels

/*
 * Compares a file as the station would send it with what a scale holds and, on request, sends the
 * difference. Both sides are file images of record images. indexImage maps record numbers to
 * bodies, and compareFileImages sorts the numbers into missing on the scale, extra on the scale,
 * and differing; for PLU records it also decodes both bodies to list the fields that differ.
 * comparisonLines turns a comparison into report lines. compareScaleFile reads the scale's file
 * and compares it; with send set, it writes the missing and differing records and then deletes the
 * extra ones. It keeps the sent and deleted counters current, so sentRecords can tell after a stop
 * or failure which records went, and it ends by reading the file again into result.
 */
#include "core/content/scale_compare.h"

#include <algorithm>
#include <unordered_map>

#include "core/content/plu_codec.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/store/global_formats.h"

namespace steelyard::content {

namespace {

using mainconsts::Id;
using Bodies = std::unordered_map<std::uint32_t, std::span<const std::uint8_t>>;

// The record numbers of an image in its order, and their bodies by number.
struct IndexedImage {
  // Numbers in the image's own order, each listed once.
  std::vector<std::uint32_t> order;
  Bodies bodies;
};

IndexedImage indexImage(std::span<const std::uint8_t> image) {
  IndexedImage out;
  link::ByteReader r(image);
  while (!r.atEnd()) {
    const auto rec = link::ReadRecordImage(r);
    // A repeated record number keeps its first body and is listed once.
    if (out.bodies.emplace(rec.recordNo, rec.body).second) out.order.push_back(rec.recordNo);
  }
  return out;
}

std::string textOf(std::int64_t n) { return std::to_string(n); }
std::string textOf(const std::string& s) { return s; }
// Joins with a bare comma, e.g. {"a","b"} gives "a,b".
std::string textOf(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The member's type picks the textOf overload at compile time.
template <auto Member>
std::string fieldText(const PluRecord& plu) {
  return textOf(plu.*Member);
}

// A price in the station's format (13.00), unless that would hide a digit.
template <auto Member, int (store::GlobalFormats::*Decimals)() const>
std::string priceText(const PluRecord& plu) {
  const link::Amount& price = plu.*Member;
  const int decimals = (store::GlobalFormats::instance().*Decimals)();
  // step is 10 raised to (4 - decimals): with 2 decimals, step 100, so units 130000 print with two
  // decimals and 130050 print in full; 4 or more decimals give step 1 and always use them.
  std::int64_t step = 1;
  for (int i = decimals; i < 4; ++i) step *= 10;
  return price.units() % step == 0 ? price.toString(decimals) : price.toString();
}

// One row of the comparison: the caption shown and the function that renders the field from a
// decoded record.
struct PluField {
  Id caption;
  std::string (*text)(const PluRecord&);
};

using R = PluRecord;

// The fields of the PLU record by their captions, in wire order.
constexpr PluField kPluFields[] = {
    {Id::str_displaylabel_plu_GRPNO, fieldText<&R::GRPNO>},
    {Id::str_displaylabel_plu_TXNO, fieldText<&R::TXNO>},
    {Id::str_displaylabel_plu_BLCNO, fieldText<&R::BLCNO>},
    {Id::str_displaylabel_plu_STATUS, fieldText<&R::STATUS>},
    {Id::str_displaylabel_plu_MARK, fieldText<&R::MARK>},
    {Id::str_displaylabel_plu_WTUNIT, fieldText<&R::WTUNIT>},
    {Id::str_displaylabel_plu_SLPRC, priceText<&R::SLPRC, &store::GlobalFormats::retailPriceDecimals>},
    {Id::str_displaylabel_plu_MAXSLPRC, priceText<&R::MAXSLPRC, &store::GlobalFormats::retailPriceDecimals>},
    {Id::str_displaylabel_plu_CSPRC, priceText<&R::CSPRC, &store::GlobalFormats::costPriceDecimals>},
    {Id::str_displaylabel_plu_VIPPRC, priceText<&R::VIPPRC, &store::GlobalFormats::retailPriceDecimals>},
    {Id::str_displaylabel_plu_LFMT, fieldText<&R::LFMT>},
    {Id::str_displaylabel_plu_F1F2, fieldText<&R::F1F2>},
    {Id::str_displaylabel_plu_ITEMCODE, fieldText<&R::ITEMCODE>},
    {Id::str_displaylabel_plu_BCDTYP, fieldText<&R::BCDTYP>},
    {Id::str_displaylabel_plu_BCDFMT, fieldText<&R::BCDFMT>},
    {Id::str_displaylabel_plu_TAGNO, fieldText<&R::TAGNO>},
    {Id::str_displaylabel_plu_TARE, fieldText<&R::TARE>},
    {Id::str_displaylabel_plu_QTY, fieldText<&R::QTY>},
    {Id::str_displaylabel_plu_NQTY, fieldText<&R::NQTY>},
    {Id::str_displaylabel_plu_VDAY, fieldText<&R::VDAY>},
    {Id::str_displaylabel_plu_SDAY, fieldText<&R::SDAY>},
    {Id::str_displaylabel_plu_STIM, fieldText<&R::STIM>},
    {Id::str_displaylabel_plu_PDAY, fieldText<&R::PDAY>},
    {Id::str_displaylabel_plu_PTIM, fieldText<&R::PTIM>},
    {Id::str_displaylabel_plu_ADDR, fieldText<&R::ADDR>},
    {Id::str_displaylabel_plu_PLUFONT, fieldText<&R::PLUFONT>},
    {Id::str_displaylabel_plu_PLUNAME, fieldText<&R::PLUNAME>},
    {Id::str_displaylabel_plu_INGREFONT, fieldText<&R::INGREFONT>},
    {Id::str_displaylabel_plu_INGRE, fieldText<&R::INGRE>},
    {Id::str_displaylabel_plu_DSCFONT, fieldText<&R::DSCFONT>},
    {Id::str_displaylabel_plu_DSC, fieldText<&R::DSC>},
    {Id::str_displaylabel_plu_CONTENT, fieldText<&R::CONTENT>},
    {Id::str_compare_barcodes, fieldText<&R::barcodes>},
};

// Both bodies are decoded with the same number and version. If either cannot be decoded, the empty
// list makes the report show the record as differing whole.
std::vector<FieldDifference> pluDifferences(std::uint32_t recordNo, std::span<const std::uint8_t> station,
                                            std::span<const std::uint8_t> scale, std::uint32_t version) {
  std::vector<FieldDifference> out;
  PluRecord a, b;
  try {
    a = decodePlu(recordNo, station, version);
    b = decodePlu(recordNo, scale, version);
  } catch (const Exception&) {
    return out;  // a record the scale holds damaged differs as a whole
  }
  for (const PluField& f : kPluFields) {
    std::string x = f.text(a), y = f.text(b);
    if (x != y) out.push_back({f.caption, std::move(x), std::move(y)});
  }
  return out;
}

std::vector<FieldDifference> fieldDifferences(std::uint8_t file, std::uint32_t recordNo,
                                              std::span<const std::uint8_t> station,
                                              std::span<const std::uint8_t> scale, std::uint32_t version) {
  // Only the PLU file gets field detail; records of other files are reported as differing whole.
  if (file == link::kFilePLU) return pluDifferences(recordNo, station, scale, version);
  return {};
}

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The four-iterator form also compares lengths, so a longer body with the same prefix differs.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

link::MemoryStream readScaleFile(link::TTCPClient& client, std::uint8_t file, std::uint32_t version) {
  link::MemoryStream image;
  // The count comes first so the read takes exactly that many records; each arrives as a record
  // image and is appended as is.
  const auto counted = link::ScaleCountRecords(client, file, link::kSelectorGeneric);
  link::ScaleReadCountedFile(
      client, file, link::kSelectorGeneric, version, counted,
      [&image](std::uint32_t, std::span<const std::uint8_t> record, bool&) { image.append(record); });
  return image;
}

FileComparison compareFileImages(std::uint8_t file, std::uint32_t version,
                                 std::span<const std::uint8_t> station, std::span<const std::uint8_t> scale) {
  const IndexedImage ours = indexImage(station);
  const IndexedImage theirs = indexImage(scale);
  FileComparison out;
  // Walks the station's records for missing and differing, then the scale's own records for extra
  // ones.
  for (const std::uint32_t no : ours.order) {
    const auto it = theirs.bodies.find(no);
    if (it == theirs.bodies.end()) {
      out.missing.push_back(no);
    } else if (!sameBytes(ours.bodies.at(no), it->second)) {
      out.differing.push_back({no, fieldDifferences(file, no, ours.bodies.at(no), it->second, version)});
    }
  }
  for (const std::uint32_t no : theirs.order)
    if (!ours.bodies.contains(no)) out.extra.push_back(no);
  // Sorted so reports and sends run in ascending number, whatever order either image held.
  std::ranges::sort(out.missing);
  std::ranges::sort(out.extra);
  std::ranges::sort(out.differing, {}, &RecordDifference::recordNo);
  return out;
}

std::vector<std::string> comparisonLines(const FileComparison& c) {
  // Identical files give the single "same" line and no summary.
  if (c.same()) return {std::string(mainconsts::text(Id::str_compare_same))};
  std::vector<std::string> out;
  for (const std::uint32_t no : c.missing)
    out.push_back(Exception::formatCatalog(Id::str_compare_missing, static_cast<long long>(no)));
  for (const std::uint32_t no : c.extra)
    out.push_back(Exception::formatCatalog(Id::str_compare_extra, static_cast<long long>(no)));
  for (const RecordDifference& d : c.differing) {
    const auto no = static_cast<long long>(d.recordNo);
    // No field list (a non-PLU file or an undecodable record) gives one line for the whole record.
    if (d.fields.empty()) out.push_back(Exception::formatCatalog(Id::str_compare_record, no));
    for (const FieldDifference& f : d.fields)
      out.push_back(Exception::formatCatalog(Id::str_compare_field, no,
                                             std::string(mainconsts::text(f.caption)), f.station, f.scale));
  }
  // The summary comes last, with the three counts.
  out.push_back(Exception::formatCatalog(Id::str_compare_summary, static_cast<long long>(c.missing.size()),
                                         static_cast<long long>(c.extra.size()),
                                         static_cast<long long>(c.differing.size())));
  return out;
}

namespace {

// The records a send writes, ascending.
std::vector<std::uint32_t> recordsToWrite(const FileComparison& found) {
  // Missing and differing records are both written, since a write replaces what the scale holds
  // under a number.
  std::vector<std::uint32_t> wanted = found.missing;
  for (const RecordDifference& d : found.differing) wanted.push_back(d.recordNo);
  std::ranges::sort(wanted);
  return wanted;
}

}  // namespace

std::vector<std::uint32_t> sentRecords(const ScaleComparison& comparison) {
  if (!comparison.send) return {};
  std::vector<std::uint32_t> out = recordsToWrite(comparison.found);
  // Writes take wanted in order and deletes take extra in order, so the first `sent` and `deleted`
  // entries are the ones that went; e.g. wanted {3,7,9} with sent 2 gives 3 and 7.
  out.resize(std::min(out.size(), comparison.sent));
  const auto& extra = comparison.found.extra;
  out.insert(out.end(), extra.begin(),
             extra.begin() + static_cast<std::ptrdiff_t>(std::min(extra.size(), comparison.deleted)));
  std::ranges::sort(out);
  return out;
}

void compareScaleFile(link::TTCPClient& client, std::uint8_t file, std::uint32_t version,
                      std::span<const std::uint8_t> station, ScaleComparison& comparison,
                      const std::function<bool()>& stop) {
  // Cleared first, so an early failure makes sentRecords report nothing.
  comparison.sent = comparison.deleted = 0;
  comparison.found = compareFileImages(file, version, station, readScaleFile(client, file, version).bytes());
  // result mirrors found until the closing re-read.
  comparison.result = comparison.found;
  if (!comparison.send || comparison.found.same()) return;

  const FileComparison& found = comparison.found;
  const std::vector<std::uint32_t> wanted = recordsToWrite(found);
  const IndexedImage ours = indexImage(station);
  std::size_t next = 0;
  bool cut = false;
  if (!wanted.empty()) {
    link::ScaleWriteFile(client, file, version,
                         [&](link::MemoryStream& scratch, std::uint32_t& recordNo, std::size_t& bodyLength) {
                           // Every call defaults to the end marker, so it ends the dialogue once
                           // wanted is used up or a stop is seen.
                           recordNo = link::kEndOfRecords;
                           bodyLength = 0;
                           if (next == wanted.size()) return;
                           if (stop()) {
                             cut = true;
                             return;
                           }
                           // Bodies come from the station's image by number; each number in wanted
                           // is one of the station's own.
                           const auto body = ours.bodies.at(wanted[next]);
                           scratch.write(body);
                           recordNo = wanted[next++];
                           bodyLength = body.size();
                           // Updated as each record is handed over, so a failure mid-dialogue
                           // still leaves the count that went.
                           comparison.sent = next;
                         });
  }
  comparison.sent = next;
  // Raised only after the dialogue closed; the extra records are then left on the scale.
  if (cut) throw jobs::EJobStopped();
  // Extra records are deleted one at a time after the writes, with a stop check before each.
  for (const std::uint32_t no : found.extra) {
    if (stop()) throw jobs::EJobStopped();
    link::ScaleDeleteRecord(client, file, link::kSelectorGeneric, no);
    ++comparison.deleted;
  }
  // Re-read so result shows what the scale holds after the send.
  comparison.result = compareFileImages(file, version, station, readScaleFile(client, file, version).bytes());
}

}  // namespace steelyard::content

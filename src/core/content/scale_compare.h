#pragma once
// What a scale's file holds against what the station would send it now.
//
// TCompareScaleThread<Download> is the download job itself (same query,
// protocol version and formats, so the same bytes) whose work reads the
// scale's file instead of writing it and compares the two images record by
// record, keyed by record number. Asked to send, it then writes the records
// the scale lacks or holds otherwise (one write-file dialogue: records are
// added or replaced by number), deletes the ones the station does not carry
// and compares again. Data: what the download takes. Param: a
// std::shared_ptr<ScaleComparison>, which the job fills.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/i18n/mainconsts.h"
#include "core/jobs/download_file_document.h"
#include "core/link/memory_stream.h"
#include "core/link/scale_files.h"
#include "core/link/tcp_client.h"

namespace steelyard::content {

struct FieldDifference {
  mainconsts::Id caption;
  std::string station, scale;
};

struct RecordDifference {
  std::uint32_t recordNo = 0;
  // By field for a file whose layout the station decodes (PLUs); empty
  // for other files or a record that cannot be decoded.
  std::vector<FieldDifference> fields;
};

struct FileComparison {
  std::vector<std::uint32_t> missing;  // the station's records the scale lacks
  std::vector<std::uint32_t> extra;    // the scale's records the station does not carry
  std::vector<RecordDifference> differing;
  bool same() const { return missing.empty() && extra.empty() && differing.empty(); }
};

// The scale's whole file as a file image, counted first (a file that ends
// before its count fails naming both numbers).
link::MemoryStream readScaleFile(link::TTCPClient& client, std::uint8_t file, std::uint32_t version);

// Compares two file images of `file` in the layout of `version`; each list
// ascending by record number. A malformed image raises the read error.
FileComparison compareFileImages(std::uint8_t file, std::uint32_t version,
                                 std::span<const std::uint8_t> station, std::span<const std::uint8_t> scale);

// The comparison in the station's words, one line per finding (missing,
// extra, then each differing field), ending with the counts; one line when
// the files are the same.
std::vector<std::string> comparisonLines(const FileComparison& c);

struct ScaleComparison {
  bool send = false;        // in: send the differences, then compare again
  FileComparison found;     // the first comparison
  FileComparison result;    // the last (after sending, else the first)
  std::size_t sent = 0;     // records written
  std::size_t deleted = 0;  // records deleted
};

// Reads the scale's file (counted first) and compares it with `station`;
// with comparison.send, sends the differences and compares again. `stop`
// is asked between steps: true ends a write with its end marker and raises
// the stop error.
void compareScaleFile(link::TTCPClient& client, std::uint8_t file, std::uint32_t version,
                      std::span<const std::uint8_t> station, ScaleComparison& comparison,
                      const std::function<bool()>& stop);

// The records a send wrote (the first `sent` the station holds otherwise
// or the scale lacks) and deleted, ascending.
std::vector<std::uint32_t> sentRecords(const ScaleComparison& comparison);

template <class Download>
class TCompareScaleThread : public Download {
 public:
  using Download::Download;
  static std::string JobCaption() {
    return std::string(mainconsts::text(mainconsts::Id::str_threadcaption_comparescale));
  }
  std::string caption() const override {
    const auto asked = this->param().template object<ScaleComparison>();
    return asked && asked->send
               ? std::string(mainconsts::text(mainconsts::Id::str_threadcaption_comparesendscale))
               : JobCaption();
  }

 protected:
  void BeforeRun() override {
    comparison_ = this->param().template object<ScaleComparison>();
    if (!comparison_) comparison_ = std::make_shared<ScaleComparison>();
    Download::BeforeRun();
  }
  void Work() override {
    // Built once, on the version the first connection learned; every
    // attempt compares the same bytes.
    if (!station_) station_ = this->PreparedImage ? this->PreparedImage : this->BuildImage();
    if (!station_) throw jobs::EJobStopped();
    // The trail's row counts what went, also when the send fails midway.
    struct Noted {
      TCompareScaleThread& job;
      ~Noted() { job.noteSent(); }
    } noted{*this};
    compareScaleFile(this->client(), this->FileNo(), this->ProtocolVersion(), station_->bytes(), *comparison_,
                     [this] {
                       this->passGate();
                       return this->terminated();
                     });
    this->SetProgress(100);
  }

  // The records written and deleted; for the PLU file, the PLUs they were.
  void noteSent() {
    jobs::TransferNote& note = this->note();
    note.fileNo = this->FileNo();
    note.records = static_cast<int>(comparison_->sent + comparison_->deleted);
    note.plus.clear();
    if (this->FileNo() != link::kFilePLU) return;
    const std::vector<std::uint32_t> sent = sentRecords(*comparison_);
    note.plus.assign(sent.begin(), sent.end());
  }

 private:
  std::shared_ptr<ScaleComparison> comparison_;
  std::shared_ptr<const link::MemoryStream> station_;
};

}  // namespace steelyard::content

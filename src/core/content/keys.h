#pragma once
// Preset keys (file 51): record number = layer x 1000000 + key (layers 2, 3,
// 4; keys 1..56), body = the PLU number as BCD of 4 bytes (0 = not
// assigned). Key captions and item codes stay in the station. Also the key
// page's logic without its window: sets per scale, assigning, clearing,
// auto-distribution, copying and the names looked up after a receive.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/item_jobs.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/store/connection.h"
#include "core/store/key_set.h"

namespace steelyard::content {

inline constexpr int kPanelKeys = 56;       // keys 1..56 of each layer are used
inline constexpr int kKeySetRecords = 168;  // 3 layers x 56 keys
inline constexpr std::uint32_t kLayerStep = 1000000;

// A row of the PLU list the keys are assigned from.
struct KeyPlu {
  std::int32_t PLUNO = 0;
  std::string ITEMCODE;
  std::string PLUNAME;
};

// The set of the scale; a new empty one is appended when there is none.
store::TPreKeySetItem& keySetOfScale(store::TPreKeySetItems& items, std::int32_t scaleNo);
// Assigns a PLU to key (1..256) of layer (2..4): PLU number and caption; on
// the first layer also the item code when withItemCode. Raises for a layer
// or key outside.
void assignKey(store::TPreKeySetItem& set, int layer, int key, const KeyPlu& plu, bool withItemCode);
void clearKey(store::TPreKeySetItem& set, int layer, int key);
// The caption of a panel button: "%d." for a key without a PLU, else its
// caption (first layer with showItemCode: caption, CR LF, item code).
std::string keyButtonCaption(const store::TPreKeySetItem& set, int layer, int key, bool showItemCode);
// Layers 2, 3, 4, keys 1..56 in turn take the PLUs in order (first-layer
// keys also their item codes) until the list ends; later keys keep theirs.
void autoDistribute(store::TPreKeySetItem& set, std::span<const KeyPlu> plus);
// Copies the set of `from` into the sets of the numbers of `answer` (comma
// separated) that are in `scales` and are not `from`; other numbers are
// ignored. Answers the scale numbers copied to, each once. A scale without a
// key set has nothing to copy: err_keyset_missing, and nothing changes.
std::vector<std::int32_t> copyKeySet(store::TPreKeySetItems& items, std::int32_t from,
                                     std::string_view answer, std::span<const std::int32_t> scales);
// After a receive: each key 1..56 with a PLU gets that PLU's name (empty
// when there is no such PLU); keys without a PLU get an empty caption.
void captionsFromPlus(store::TPreKeySetItem& set,
                      const std::function<std::optional<std::string>(std::int32_t pluNo)>& nameOf);

// PLUs of group 0 and of the groups of the scale, by PLU number.
std::vector<KeyPlu> scalePlus(store::Connection& c, std::int32_t scaleNo);
// The name of a PLU, or nothing.
std::optional<std::string> pluName(store::Connection& c, std::int32_t pluNo);

// Sends the set whose ScaleNo is the job's scale number (168 records). A
// scale without a set fails before connecting, so its keys on the scale
// are never wiped by an empty file.
class TDownloadKeysetThread : public jobs::TFixedFileJob<TDownloadItemsThread, link::kFileKeyset,
                                                         mainconsts::Id::str_threadcaption_downloadkeyset> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  void BeforeRun() override;
  int RecordCount() override { return kKeySetRecords; }
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;

  const store::TPreKeySetItem* KeySet = nullptr;
};

// Stores the PLU number of every received key into Data (a
// std::shared_ptr<store::TPreKeySetItem>); layers other than 2..4 and keys
// outside 1..256 are ignored. Captions and item codes are not touched.
class TUploadFileKeysetThread
    : public jobs::TFixedUploadFileJob<jobs::TUploadFileToMemoThread, link::kFileKeyset,
                                       mainconsts::Id::str_threadcaption_uploadkeyset> {
 public:
  // The file-number slot is ignored.
  using TFixedUploadFileJob::TFixedUploadFileJob;

 protected:
  void BeforeRun() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  std::shared_ptr<store::TPreKeySetItem> KeySet;
};

}  // namespace steelyard::content

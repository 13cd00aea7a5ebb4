#pragma once
// A user-defined barcode layout (UDF1..UDF6 of the settings).
#include <cstdint>
#include <vector>

#include "core/store/property_table.h"
#include "core/store/scale_enums.h"

namespace steelyard::store {

struct TEANDataBlockItem {
  TEANDataSource EANDataSource = TEANDataSource::edsWeight;
  std::uint8_t SourceCount = 0;
  std::uint8_t ShiftMode = 0;  // 0 none, 1..3 right, 4..7 left
  static const PropertyTable<TEANDataBlockItem>& properties();
};

class TEANParser {
 public:
  explicit TEANParser(int recordNo = 0) : recordNo_(recordNo) {}

  bool HasF1() const { return hasF1_; }
  void SetHasF1(bool v) {  // F1 implies F2
    hasF1_ = v;
    if (v) hasF2_ = true;
  }
  bool HasF2() const { return hasF2_; }
  void SetHasF2(bool v) { hasF2_ = v; }
  std::uint8_t ItemCodeCount = 0;
  bool HasCRC = true;
  std::vector<TEANDataBlockItem> BlockItems;

  // The record number in file 53: the barcode format value 15..20.
  int RecordNo() const { return recordNo_; }

  static const PropertyTable<TEANParser>& properties();

 private:
  int recordNo_;
  bool hasF1_ = false;
  bool hasF2_ = true;
};

}  // namespace steelyard::store

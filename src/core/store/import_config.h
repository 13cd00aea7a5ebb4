#pragma once
// The PLU import settings: source, separators, connection values and the
// 35 mapped columns. The SQL Server password (Params key MSSQLServerPWD) is
// never written into a stream; the settings object keeps it in the
// credentials file.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/property_table.h"

namespace steelyard::store {

class TImportItem {
 public:
  TImportItem() = default;
  TImportItem(std::string_view displayLabel, std::string_view destFieldName, bool required)
      : displayLabel_(displayLabel), destFieldName_(destFieldName), required_(required) {}

  // True when enabled by the user or required.
  bool Enabled() const { return enabled_ || required_; }
  void SetEnabled(bool v) { enabled_ = v; }
  std::int32_t Sequence = -1;  // field position in a delimited line
  std::int32_t Start = 0;      // byte position in a fixed-width line
  std::int32_t Width = 0;
  std::string sourFieldName;   // column of the database query

  const std::string& DisplayLabel() const { return displayLabel_; }
  const std::string& DestFieldName() const { return destFieldName_; }
  bool Required() const { return required_; }

  static const PropertyTable<TImportItem>& properties();

 private:
  bool enabled_ = false;
  std::string displayLabel_, destFieldName_;
  bool required_ = false;
};

class TImportConfig {
 public:
  static constexpr std::size_t kItemCount = 35;
  static constexpr std::string_view kPasswordKey = "MSSQLServerPWD";

  TImportConfig();

  std::uint8_t ImportMode = 0;  // 0 text file, 1 database
  bool AutoImport = false;
  std::string FileName;
  bool PriceM100 = false;
  std::int32_t SplitterIndex = 0;
  bool SourceIsWidthed = false;
  std::string IngreSplitter = ";", DscSplitter = ";", IngreStart = "@", DscStart = "@";
  bool FirstIgnore = false;
  std::uint8_t DBMIndex = 0;  // 0 SQL Server, 1 ODBC
  std::vector<std::string> Params;  // "name=value" lines
  bool MustAnsiToUTF8 = true;
  std::string SQL, ANSI_PLUNAME, ANSI_DSC, ANSI_INGRE;

  // The items in the order the import applies them (BM, PLU, PLUNAME, ...).
  std::array<TImportItem, kItemCount> Items;
  static std::string_view ItemName(std::size_t index);  // "BM", "PLU", ...
  TImportItem* Item(std::string_view name);

  // Params by key ("" when absent); setting "" removes the line.
  std::string Param(std::string_view key) const;
  void SetParam(std::string_view key, std::string_view value);

  static const PropertyTable<TImportConfig>& properties();
};

}  // namespace steelyard::store

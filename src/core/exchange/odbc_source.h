#pragma once
// The database source of the PLU import (TImportPLUFromDBM) over unixODBC:
// DBMIndex 0 reaches Microsoft SQL Server through the FreeTDS ODBC driver
// with a connection string made of host, database, user and password; 1 a
// data source name of the ODBC settings. The query of the import settings
// runs once and all its rows are fetched; the connection is closed with the
// importer. Texts that are not UTF-8 are taken as the system code page.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/exchange/plu_import_source.h"

namespace steelyard::exchange {

class TImportPLUFromDBM final : public TImportPLUInfoItem {
 public:
  // The SQL Server password is the one the settings object read from the
  // credentials file (Params key MSSQLServerPWD).
  explicit TImportPLUFromDBM(const store::TImportConfig& config);
  ~TImportPLUFromDBM() override;

  std::size_t ImportRecordCount() override;
  bool AcceptRecord(std::size_t index) override;
  bool GetValue(const store::TImportItem& item, std::string& value) override;
  std::string describeError(std::string_view reason) const override;

  // The ODBC connection string the settings give ("DSN={name};" or the
  // FreeTDS one); values are braced so no value can add a keyword.
  static std::string connectionString(const store::TImportConfig& config);

  // The result as fetched (after ImportRecordCount), for a preview: the
  // column names and each cell of a row (nullopt for NULL).
  const std::vector<std::string>& columnNames() const { return columns_; }
  const std::optional<std::string>& cell(std::size_t row, std::size_t column) const {
    return values_.at(row * columns_.size() + column);
  }

 private:
  struct Handles;
  void open();

  const store::TImportConfig& config_;
  std::string connection_;
  std::unique_ptr<Handles> handles_;
  std::vector<std::string> columns_;
  std::unordered_map<const store::TImportItem*, std::size_t> columnOf_;  // resolved once per item
  std::vector<std::optional<std::string>> values_;                       // row after row
  bool fetched_ = false;
  std::size_t current_ = 0;
};

}  // namespace steelyard::exchange

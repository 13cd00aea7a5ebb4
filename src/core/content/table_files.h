#pragma once
// Departments (file 32), main groups (34), tax rates (36), origins (42) and
// brands (43): one record per table row, record number = the key column.
// Each file is one layout below; one download job and one receive job serve
// them all. Data of the jobs: std::shared_ptr<store::Database>.
//
// These files go to every chosen scale (no group rule), record by record.
// Receiving replaces the rows whose key the scale holds and leaves the rest.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/content/db_file_jobs.h"
#include "core/i18n/mainconsts.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/store/connection.h"
#include "core/store/field_limits.h"

namespace steelyard::content {

enum class TableFieldKind {
  ShortText,
  Bcd4,
  Byte,
  TaxRate,  // signed decimal of 2 bytes, tax-rate pattern (environment item 8)
};

struct TableField {
  std::string_view column;
  TableFieldKind kind;
  const store::FieldLimit* limit = nullptr;      // a number's (Bcd4, Byte)
  const store::DecimalLimit* decimal = nullptr;  // the tax rate's
  const store::TextLimit* text = nullptr;        // a short text's
};

struct TableFileLayout {
  std::uint8_t file;
  std::string_view table;
  std::string_view key;  // the record number
  std::span<const TableField> body;
  std::string_view query;                       // the rows to send
  const store::FieldLimit* keyLimit = nullptr;  // nullptr: any record number
};

extern const TableFileLayout kDepartmentFile;
extern const TableFileLayout kMainGroupFile;
extern const TableFileLayout kTaxFile;
extern const TableFileLayout kOriginFile;
extern const TableFileLayout kBrandFile;

// A row of a layout's table as texts: the key, then the body columns (a tax
// rate with four decimals); rowId is its ROWID (0: not stored yet).
struct TableRow {
  std::int64_t rowId = 0;
  std::vector<std::string> cells;
};
// Every row, ascending by key.
std::vector<TableRow> listTableRows(store::Connection& c, const TableFileLayout& layout);
// Inserts (rowId 0) or rewrites the row in one transaction and returns its
// ROWID. The key must be a record number (1..99999999); a cell that is not
// of its column's kind (a whole number, a decimal rate) raises the
// conversion error naming it, one its field cannot carry (a tax rate at the
// places of taxRatePattern, a tax type, a text beyond 255 bytes) the field's refusal; a key or code
// another row holds raises the station's message for it. Nothing is written then.
std::int64_t saveTableRow(store::Connection& c, const TableFileLayout& layout, std::int64_t rowId,
                          const std::vector<std::string>& cells, std::string_view taxRatePattern);
// False when there was no such row.
bool deleteTableRow(store::Connection& c, const TableFileLayout& layout, std::int64_t key);
bool deleteTableRowAt(store::Connection& c, const TableFileLayout& layout, std::int64_t rowId);

// The download of one layout's table.
class TDownloadTableFileThread : public TDownloadDBFileThread {
 public:
  using TDownloadDBFileThread::TDownloadDBFileThread;

 protected:
  virtual const TableFileLayout& Layout() const = 0;
  std::uint8_t FileNo() override { return Layout().file; }
  std::string QueryText() override { return std::string(Layout().query); }
  std::string_view RowTable() const override { return Layout().table; }
  std::string_view RowKey() const override { return Layout().key; }
  void BeforeRun() override;
  void EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;

 private:
  std::vector<int> columns_;  // query column of each body field
  int keyColumn_ = -1;
  std::string taxRatePattern_ = "0.00";
};

// The receive of one layout's file into its table.
class TUploadTableFileToDatabaseThread : public TUploadFileToDatabaseThread {
 public:
  using TUploadFileToDatabaseThread::TUploadFileToDatabaseThread;

 protected:
  virtual const TableFileLayout& Layout() const = 0;
  void GetTableAndKey(std::string& Table, std::string& Key) override;
  void StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body) override;

 private:
  std::string insertSql_;
};

template <const TableFileLayout& L, mainconsts::Id Caption>
class TTableDownloadJob : public jobs::TCaptionedJob<TDownloadTableFileThread, Caption> {
 public:
  using jobs::TCaptionedJob<TDownloadTableFileThread, Caption>::TCaptionedJob;

 protected:
  const TableFileLayout& Layout() const override { return L; }
};

// The file-number slot is ignored: each job reads its layout's file.
template <const TableFileLayout& L, mainconsts::Id Caption>
class TTableUploadJob : public jobs::TCaptionedJob<TUploadTableFileToDatabaseThread, Caption> {
 public:
  TTableUploadJob(std::string IP, int /*fileNo*/, jobs::JobValue Data, jobs::JobValue Param)
      : jobs::TCaptionedJob<TUploadTableFileToDatabaseThread, Caption>(std::move(IP), L.file, std::move(Data),
                                                                       std::move(Param)) {}

 protected:
  const TableFileLayout& Layout() const override { return L; }
};

using Id = mainconsts::Id;
using TDownloadDepartmentThread =
    TTableDownloadJob<kDepartmentFile, Id::str_threadcaption_downloaddepartment>;
using TDownloadMainGroupThread = TTableDownloadJob<kMainGroupFile, Id::str_threadcaption_downloadmaingroup>;
using TDownloadTaxThread = TTableDownloadJob<kTaxFile, Id::str_threadcaption_downloadtax>;
using TDownloadADDRThread = TTableDownloadJob<kOriginFile, Id::str_threadcaption_downloadaddr>;
using TDownloadBANDThread = TTableDownloadJob<kBrandFile, Id::str_threadcaption_downloadband>;
using TUploadFileDepartmentToDatabaseThread =
    TTableUploadJob<kDepartmentFile, Id::str_threadcaption_uploaddepartment_todatabase>;
using TUploadFileMainGroupToDatabaseThread =
    TTableUploadJob<kMainGroupFile, Id::str_threadcaption_uploadmaingroup_todatabase>;
using TUploadFileTaxToDatabaseThread = TTableUploadJob<kTaxFile, Id::str_threadcaption_uploadtax_todatabase>;

}  // namespace steelyard::content
